import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";

import { checkBuild, markdownMarker, onDemandMarkers, terminalMarker } from "./check-build.mjs";

const dirs = [];
afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

const markers = {
  terminal: terminalMarker,
  markdown: markdownMarker,
  details: onDemandMarkers[0].marker,
  browser: onDemandMarkers[1].marker,
};

// The languages whose catalogs the fake builds hold in scripts of their own.
const catalogs = ["de", "ru"];

// A dist folder with the main script (carrying the parts `inMain` names),
// one lazy script per entry of `lazy` (carrying the parts it names), the
// catalog scripts `catalogScripts` and `fonts` fonts.
function fakeDist({
  lazy = [["terminal"], ["markdown"]],
  catalogScripts = ["de-a.js", "ru-a.js"],
  inMain = [],
  fonts = 8,
  mainBytes = 1000,
} = {}) {
  const dist = mkdtempSync(join(tmpdir(), "kst-dist-"));
  dirs.push(dist);
  mkdirSync(join(dist, "assets"));
  writeFileSync(join(dist, "index.html"), '<script type="module" src="/assets/index-a.js"></script>');
  // Random bytes barely compress, so the size is what gzip keeps.
  const main = Buffer.concat([randomBytes(mainBytes), Buffer.from(inMain.map((p) => markers[p]).join(" "))]);
  writeFileSync(join(dist, "assets", "index-a.js"), main);
  lazy.forEach((parts, i) => {
    writeFileSync(join(dist, "assets", `lazy-${i}.js`), `x${parts.map((p) => markers[p]).join(" ")}`);
  });
  for (const name of catalogScripts) writeFileSync(join(dist, "assets", name), "export default {}");
  writeFileSync(join(dist, "assets", "index-a.css"), "body{}");
  for (let i = 0; i < fonts; i++) writeFileSync(join(dist, "assets", `font-${i}.woff2`), "f");
  return dist;
}

describe("build check", () => {
  test.each([
    ["the expected build passes", {}, []],
    ["more lazy scripts, one with a dialog, pass", { lazy: [["terminal"], ["markdown"], [], ["details"]] }, []],
    [
      "no lazy script fails",
      { lazy: [] },
      ["no lazy script carries the terminal", "no lazy script carries the Markdown renderer"],
    ],
    [
      "a dialog or screen loaded on demand in the main script fails",
      { inMain: ["details", "browser"] },
      ["main script index-a.js carries the instance details dialog", "main script index-a.js carries the mod browser"],
    ],
    [
      "the terminal in the main script fails",
      { lazy: [[], ["markdown"]], inMain: ["terminal"] },
      ["main script index-a.js carries the terminal", "no lazy script carries the terminal"],
    ],
    ["a lazy script without the terminal fails", { lazy: [[], ["markdown"]] }, ["no lazy script carries the terminal"]],
    [
      "the Markdown renderer also in the main script fails",
      { inMain: ["markdown"] },
      ["main script index-a.js carries the Markdown renderer"],
    ],
    [
      "the terminal and the Markdown renderer in one lazy script fail",
      { lazy: [["terminal", "markdown"], []] },
      ["lazy script lazy-0.js carries the terminal and the Markdown renderer"],
    ],
    [
      "the terminal in two lazy scripts fails",
      { lazy: [["terminal"], ["terminal", "markdown"]] },
      ["the terminal is in 2 lazy scripts", "lazy script lazy-1.js carries the terminal and the Markdown renderer"],
    ],
    [
      "a language without its catalog script fails",
      { catalogScripts: ["de-a.js"] },
      ["expected one lazy script with the ru catalog, found 0"],
    ],
    [
      "a catalog in two scripts fails",
      { catalogScripts: ["de-a.js", "ru-a.js", "ru-b.js"] },
      ["expected one lazy script with the ru catalog, found 2"],
    ],
    ["a ninth font fails", { fonts: 9 }, ["expected 8 fonts, found 9"]],
    ["a main script above 600 KB gzip fails", { mainBytes: 700 * 1024 }, ["above 614400"]],
  ])("%s", (_name, options, expected) => {
    const { problems } = checkBuild(fakeDist(options), { catalogs });
    expect(problems.length).toBe(expected.length);
    expected.forEach((text, i) => expect(problems[i]).toContain(text));
  });
});
