// @vitest-environment jsdom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";

import { Markdown } from "./Markdown";
import { stepValue } from "./NumberStepper";
import { clampProgress } from "./ProgressBar";
import { statusKey } from "./StatusBadge";
import { tabAfterKey } from "./Tabs";
import { splitMarked } from "./VersionTransition";

const hostile = [
  "<script>alert(1)</script>",
  '<img src="x" onerror="alert(1)">',
  '<iframe src="https://evil.example"></iframe>',
  "<style>body{display:none}</style>",
  '<form action="https://evil.example"><input name="p"></form>',
  '<a href="javascript:alert(1)">click</a>',
  "[link](javascript:alert(1))",
  '<a href="data:text/html,<script>alert(1)</script>">data</a>',
  "![pixel](data:image/png;base64,AAAA)",
  '<div onclick="alert(1)" style="color:red">div</div>',
  '<svg><script>alert(1)</script></svg>',
  '<object data="x"></object><embed src="x">',
  "<p>kept <b>bold</b> and <a href=\"https://example.org\">a link</a></p>",
  "![cover](https://example.org/cover.png)",
].join("\n\n");

describe("Markdown renderer", () => {
  test("a hostile corpus keeps no active content", () => {
    const html = renderToStaticMarkup(<Markdown>{hostile}</Markdown>);
    const doc = new DOMParser().parseFromString(html, "text/html");
    for (const tag of ["script", "iframe", "style", "form", "object", "embed", "svg"]) {
      expect(doc.querySelectorAll(tag), tag).toHaveLength(0);
    }
    for (const element of doc.querySelectorAll("*")) {
      for (const attr of element.attributes) {
        expect(attr.name.startsWith("on"), `${element.tagName} ${attr.name}`).toBe(false);
        expect(attr.name, element.tagName).not.toBe("style");
        expect(attr.value.trim().toLowerCase()).not.toMatch(/^(javascript|data):/);
      }
    }
    expect(doc.querySelector('a[href="https://example.org"]')?.textContent).toBe("a link");
    expect(doc.querySelector('img[src="https://example.org/cover.png"]')).not.toBeNull();
    expect([...doc.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(["https://example.org/cover.png"]);
    expect(doc.querySelector("b")?.textContent).toBe("bold");
    // Nothing of the style sheet or the form's field is left as text.
    expect(doc.body.textContent).not.toContain("display:none");
    expect(doc.body.textContent).not.toMatch(/[☐☑]/);
  });
});

describe("update_version_transition", () => {
  test("only <new> is marked; other markup stays text", () => {
    expect(splitMarked("Current version: 1.0 → New version: <new>2.0</new>", "new")).toEqual([
      { text: "Current version: 1.0 → New version: ", marked: false },
      { text: "2.0", marked: true },
    ]);
    expect(splitMarked("<b>x</b> <new>unclosed", "new")).toEqual([{ text: "<b>x</b> <new>unclosed", marked: false }]);
  });
});

describe("shared blocks", () => {
  test("status texts, progress and steps stay within their bounds", () => {
    expect(["ready", "unstable", "needs_reauth", "mystery"].map(statusKey)).toEqual([
      "status_ready",
      "preview",
      "status_needs_reauth",
      null,
    ]);
    expect([-1, 0.5, 3, Number.NaN].map((v) => clampProgress(v, 1))).toEqual([0, 0.5, 1, 0]);
    expect([stepValue(1, -1, 1, 10), stepValue(10, 1, 1, 10), stepValue(4, 2, 1, 10)]).toEqual([1, 10, 6]);
  });
});

describe("tabs", () => {
  const tabs = ["overview", "mods", "backups"];
  test.each([
    ["overview", "ArrowRight", "mods"],
    ["backups", "ArrowRight", "overview"],
    ["overview", "ArrowLeft", "backups"],
    ["mods", "Home", "overview"],
    ["mods", "End", "backups"],
    ["mods", "Enter", undefined],
  ])("from %s, %s selects %s", (current, key, next) => {
    expect(tabAfterKey(tabs, current, key)).toBe(next);
  });
});
