import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";

import { checkBuild } from "./check-build.mjs";

const dirs = [];
afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

// A dist folder with the main script, `lazy` lazy scripts and `fonts` fonts.
function fakeDist({ lazy = 1, fonts = 8, mainBytes = 1000 } = {}) {
  const dist = mkdtempSync(join(tmpdir(), "kst-dist-"));
  dirs.push(dist);
  mkdirSync(join(dist, "assets"));
  writeFileSync(join(dist, "index.html"), '<script type="module" src="/assets/index-a.js"></script>');
  // Random bytes barely compress, so the size is what gzip keeps.
  writeFileSync(join(dist, "assets", "index-a.js"), randomBytes(mainBytes));
  for (let i = 0; i < lazy; i++) writeFileSync(join(dist, "assets", `lazy-${i}.js`), "x");
  writeFileSync(join(dist, "assets", "index-a.css"), "body{}");
  for (let i = 0; i < fonts; i++) writeFileSync(join(dist, "assets", `font-${i}.woff2`), "f");
  return dist;
}

describe("build check", () => {
  test.each([
    ["the expected build passes", {}, []],
    ["a second lazy script fails", { lazy: 2 }, ["at most 1 lazy script"]],
    ["a ninth font fails", { fonts: 9 }, ["expected 8 fonts, found 9"]],
    ["a main script above 600 KB gzip fails", { mainBytes: 700 * 1024 }, ["above 614400"]],
  ])("%s", (_name, options, expected) => {
    const { problems } = checkBuild(fakeDist(options));
    expect(problems.length).toBe(expected.length);
    expected.forEach((text, i) => expect(problems[i]).toContain(text));
  });
});
