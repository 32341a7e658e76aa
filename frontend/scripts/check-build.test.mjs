import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";

import { checkBuild, terminalMarker } from "./check-build.mjs";

const dirs = [];
afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

// A dist folder with the main script, `lazy` lazy scripts (the first with
// the terminal unless `terminalIn` says "main" or "none") and `fonts` fonts.
function fakeDist({ lazy = 1, fonts = 8, mainBytes = 1000, terminalIn = "lazy" } = {}) {
  const dist = mkdtempSync(join(tmpdir(), "kst-dist-"));
  dirs.push(dist);
  mkdirSync(join(dist, "assets"));
  writeFileSync(join(dist, "index.html"), '<script type="module" src="/assets/index-a.js"></script>');
  // Random bytes barely compress, so the size is what gzip keeps.
  const main = Buffer.concat([randomBytes(mainBytes), Buffer.from(terminalIn === "main" ? terminalMarker : "")]);
  writeFileSync(join(dist, "assets", "index-a.js"), main);
  for (let i = 0; i < lazy; i++) {
    const withTerminal = i === 0 && terminalIn === "lazy";
    writeFileSync(join(dist, "assets", `lazy-${i}.js`), withTerminal ? `x${terminalMarker}` : "x");
  }
  writeFileSync(join(dist, "assets", "index-a.css"), "body{}");
  for (let i = 0; i < fonts; i++) writeFileSync(join(dist, "assets", `font-${i}.woff2`), "f");
  return dist;
}

describe("build check", () => {
  test.each([
    ["the expected build passes", {}, []],
    ["a second lazy script fails", { lazy: 2 }, ["expected 1 lazy script, found 2"]],
    ["no lazy script fails", { lazy: 0 }, ["expected 1 lazy script, found 0"]],
    [
      "the terminal in the main script fails",
      { terminalIn: "main" },
      ["main script index-a.js carries the terminal", "no lazy script carries the terminal"],
    ],
    ["a lazy script without the terminal fails", { terminalIn: "none" }, ["no lazy script carries the terminal"]],
    ["a ninth font fails", { fonts: 9 }, ["expected 8 fonts, found 9"]],
    ["a main script above 600 KB gzip fails", { mainBytes: 700 * 1024 }, ["above 614400"]],
  ])("%s", (_name, options, expected) => {
    const { problems } = checkBuild(fakeDist(options));
    expect(problems.length).toBe(expected.length);
    expected.forEach((text, i) => expect(problems[i]).toContain(text));
  });
});
