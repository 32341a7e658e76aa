// The one Markdown renderer for texts from outside (mod descriptions,
// release notes): raw HTML is parsed and then sanitised, so no script,
// frame, style, form, event attribute or javascript:/data: address
// survives; links open through `onOpenLink` instead of navigating the
// window.
import type { MouseEvent } from "react";
import ReactMarkdown from "react-markdown";
import rehypeRaw from "rehype-raw";
import rehypeSanitize, { defaultSchema } from "rehype-sanitize";

const schema = {
  ...defaultSchema,
  protocols: {
    ...defaultSchema.protocols,
    href: ["http", "https", "mailto"],
    src: ["https"],
  },
};

export function Markdown({
  children,
  onOpenLink,
}: {
  children: string;
  onOpenLink?: (url: string) => void;
}) {
  return (
    <div className="markdown">
      <ReactMarkdown
        rehypePlugins={[rehypeRaw, [rehypeSanitize, schema]]}
        components={{
          a: ({ href, children: text }) => (
            <a
              href={href}
              rel="noreferrer noopener"
              onClick={(event: MouseEvent<HTMLAnchorElement>) => {
                event.preventDefault();
                if (href && onOpenLink) onOpenLink(href);
              }}
            >
              {text}
            </a>
          ),
        }}
      >
        {children}
      </ReactMarkdown>
    </div>
  );
}
