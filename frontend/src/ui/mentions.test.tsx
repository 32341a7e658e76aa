// @vitest-environment jsdom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";

import { Markdown } from "./Markdown";
import { splitMentions } from "./mentions";

const marked = (text: string) =>
  splitMentions(text)
    .filter((p) => p.mention)
    .map((p) => p.text);

describe("mentions", () => {
  test.each([
    ["thanks @someone and @Two-Parts!", ["@someone", "@Two-Parts"]],
    ["@9lives at the start", ["@9lives"]],
    ["mail me@example.org", []],
    ["a lone @ and @-dash", []],
    ["@Жанна пишет", ["@Жанна"]],
  ])("%s", (text, expected) => {
    expect(marked(text)).toEqual(expected);
  });

  test("are marked on text only, after the markup is sanitised", () => {
    const notes = [
      "Fixed by @someone.",
      '<a href="https://example.org/@inlink" title="@attr">see @linked</a>',
      "`@code` stays code",
      '<span data-x="@attr">x</span> <script>@script()</script>',
    ].join("\n\n");
    const html = renderToStaticMarkup(<Markdown mentions>{notes}</Markdown>);
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect([...doc.querySelectorAll("mark.mention")].map((m) => m.textContent)).toEqual(["@someone"]);
    expect(doc.querySelector("a")?.getAttribute("href")).toBe("https://example.org/@inlink");
    expect(doc.querySelector("code")?.textContent).toBe("@code");
    expect(html).not.toContain("script");
  });

  test("are left alone unless asked for", () => {
    const html = renderToStaticMarkup(<Markdown>{"hi @someone"}</Markdown>);
    expect(html).not.toContain("<mark");
  });
});
