// Checks what the build put into dist/assets: one main script (at most
// 600 KB gzip) without the screens and dialogs loaded on demand, the lazily
// loaded scripts, of which each of the two big parts the main script must
// not carry (the terminal, the Markdown renderer) is in exactly one and
// with no other such part, one lazy script per translation catalog but the
// English one (named after its language code), one style sheet and the
// eight font files. Prints every asset with its size; exits 1 on a problem.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

export const limits = {
  mainScriptGzipBytes: 600 * 1024,
  styleSheets: 1,
  fonts: 8,
};

// A text only the terminal's code contains.
export const terminalMarker = "xterm-helper-textarea";
// A text only the Markdown renderer's HTML parser contains.
export const markdownMarker = "abrupt-closing-of-empty-comment";

// The parts loaded on demand, each in a lazy script of its own.
export const lazyParts = [
  { name: "the terminal", marker: terminalMarker },
  { name: "the Markdown renderer", marker: markdownMarker },
];

// Texts only a screen or dialog the first screen does not show contains
// (its own element names): none of them may be in the main script.
export const onDemandMarkers = [
  { name: "the instance details dialog", marker: "details-dialog" },
  { name: "the mod browser", marker: "mod-browser" },
  { name: "the settings page", marker: "launcher-version" },
];

// The languages whose catalog is a lazy script of its own,
// "<code>-<hash>.js": every locale file but English, which the main script
// holds.
export const catalogLanguages = readdirSync(join(import.meta.dirname, "../src/locales"))
  .filter((f) => f.endsWith(".json") && f !== "en.json")
  .map((f) => f.slice(0, -".json".length))
  .sort();

export function checkBuild(dist, { catalogs = catalogLanguages } = {}) {
  const assets = join(dist, "assets");
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const files = readdirSync(assets).sort();
  const problems = [];
  const report = [];
  const scripts = files.filter((f) => f.endsWith(".js"));
  const main = scripts.filter((f) => html.includes(`/assets/${f}`));
  const lazy = scripts.filter((f) => !main.includes(f));
  const catalogOf = (f) => catalogs.find((code) => f.startsWith(`${code}-`));
  const styles = files.filter((f) => f.endsWith(".css"));
  const fonts = files.filter((f) => f.endsWith(".woff2"));

  for (const f of files) {
    const bytes = readFileSync(join(assets, f));
    const gzip = gzipSync(bytes).length;
    report.push({ file: f, bytes: statSync(join(assets, f)).size, gzip });
  }
  if (main.length !== 1) problems.push(`expected one main script, found ${main.length}`);
  for (const f of main) {
    const gzip = report.find((r) => r.file === f).gzip;
    if (gzip > limits.mainScriptGzipBytes) {
      problems.push(`main script ${f} is ${gzip} bytes gzip, above ${limits.mainScriptGzipBytes}`);
    }
  }
  for (const code of catalogs) {
    const holders = lazy.filter((f) => catalogOf(f) === code);
    if (holders.length !== 1) problems.push(`expected one lazy script with the ${code} catalog, found ${holders.length}`);
  }
  const text = new Map(scripts.map((f) => [f, readFileSync(join(assets, f), "utf8")]));
  const partsIn = (f) => lazyParts.filter((p) => text.get(f).includes(p.marker));
  for (const part of lazyParts) {
    for (const f of main) {
      if (text.get(f).includes(part.marker)) problems.push(`main script ${f} carries ${part.name}`);
    }
    const carriers = lazy.filter((f) => text.get(f).includes(part.marker));
    if (carriers.length === 0) problems.push(`no lazy script carries ${part.name}`);
    if (carriers.length > 1) problems.push(`${part.name} is in ${carriers.length} lazy scripts: ${carriers.join(", ")}`);
  }
  for (const { name, marker } of onDemandMarkers) {
    for (const f of main) {
      if (text.get(f).includes(marker)) problems.push(`main script ${f} carries ${name}`);
    }
  }
  for (const f of lazy) {
    const parts = partsIn(f);
    if (parts.length > 1) problems.push(`lazy script ${f} carries ${parts.map((p) => p.name).join(" and ")}`);
  }
  if (styles.length !== limits.styleSheets) problems.push(`expected one style sheet, found ${styles.length}`);
  if (fonts.length !== limits.fonts) problems.push(`expected ${limits.fonts} fonts, found ${fonts.length}`);
  return { problems, report, main, lazy };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dist = process.argv[2] ?? "dist";
  const { problems, report } = checkBuild(dist);
  for (const { file, bytes, gzip } of report) {
    console.log(`${file.padEnd(60)} ${String(bytes).padStart(9)} B ${String(gzip).padStart(9)} B gzip`);
  }
  for (const p of problems) console.error(`build check: ${p}`);
  process.exit(problems.length ? 1 : 0);
}
