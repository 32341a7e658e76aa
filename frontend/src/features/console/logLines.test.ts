import { describe, expect, test } from "vitest";

import { inertLine, lineOf } from "./logLines";

describe("inertLine", () => {
  test.each([
    ["plain", "plain"],
    ["\x1b[31merror\x1b[0m", "\x1b[31merror\x1b[0m"],
    ["see \x1b]8;;javascript:alert(1)\x07here\x1b]8;;\x07 now", "see here now"],
    ["see \x1b]8;id=1;https://example.com\x1b\\here\x1b]8;;\x1b\\", "see here"],
    ["a\x1b]52;c;ZXZpbA==\x07b", "ab"],
    ["a\x1b]52;c;ZXZpbA==\x1b\\b", "ab"],
    ["title \x1b]0;window\x07 stays", "title \x1b]0;window\x07 stays"],
  ])("%j", (text, shown) => {
    expect(inertLine(text)).toBe(shown);
  });
});

describe("lineOf", () => {
  test.each([
    ["a text", "line", "line"],
    ["a number", 42, ""],
    ["null", null, ""],
    ["an object", { line: "x" }, ""],
  ])("%s writes %j", (_name, payload, line) => {
    expect(lineOf(payload)).toBe(line);
  });
});
