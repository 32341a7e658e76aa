// The one Markdown renderer for texts from outside (mod descriptions,
// release notes): raw HTML is parsed and then sanitised, so no script,
// frame, style, form, event attribute or javascript:/data: address
// survives; links open through `onOpenLink` instead of navigating the
// window, and pictures load only from https addresses (a relative one
// would reach the launcher's own asset server).
import type { MouseEvent } from "react";
import ReactMarkdown, { type Options } from "react-markdown";
import rehypeRaw from "rehype-raw";
import rehypeSanitize, { defaultSchema } from "rehype-sanitize";

import { rehypeMentions } from "./mentions";

// A style sheet's text would otherwise stay behind as text once its element
// is gone, and a form's field as a box.
const schema = {
  ...defaultSchema,
  protocols: {
    ...defaultSchema.protocols,
    href: ["http", "https", "mailto"],
    src: ["https"],
  },
  required: {},
  strip: ["script", "style"],
};

type PluggableList = NonNullable<Options["rehypePlugins"]>;

const sanitised: PluggableList = [rehypeRaw, [rehypeSanitize, schema]];
const sanitisedWithMentions: PluggableList = [...sanitised, rehypeMentions];

// `mentions` marks "@someone" in the text once the markup is sanitised.
export function Markdown({
  children,
  onOpenLink,
  mentions = false,
}: {
  children: string;
  onOpenLink?: (url: string) => void;
  mentions?: boolean;
}) {
  return (
    <div className="markdown">
      <ReactMarkdown
        rehypePlugins={mentions ? sanitisedWithMentions : sanitised}
        components={{
          // A task list's boxes read as marks; other fields have no place
          // in a text from outside.
          input: ({ type, checked }) => (type === "checkbox" ? <span aria-hidden>{checked ? "☑" : "☐"}</span> : null),
          img: ({ src, alt }) => (typeof src === "string" && /^https:\/\//i.test(src) ? <img src={src} alt={alt ?? ""} /> : null),
          // A link whose address the sanitiser dropped is plain text.
          a: ({ href, children: text }) =>
            href ? (
              <a
                href={href}
                rel="noreferrer noopener"
                onClick={(event: MouseEvent<HTMLAnchorElement>) => {
                  event.preventDefault();
                  onOpenLink?.(href);
                }}
              >
                {text}
              </a>
            ) : (
              <span>{text}</span>
            ),
        }}
      >
        {children}
      </ReactMarkdown>
    </div>
  );
}
