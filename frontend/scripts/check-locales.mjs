// Checks the translation catalogs in src/locales: one file per interface
// language; English holds every key of the key list (scripts/fixtures/
// catalog-keys.txt, plural groups expanded) and may hold more; every other
// catalog has exactly English's keys and a `_glossary` of the five fixed
// terms; no value is empty; every value keeps the placeholders of its
// English value (a plural variant those of English "_other"); the version
// transition keeps its one <new> element; and a translation equals the
// English text only where the allow-list below says the text is a name, a
// code or symbols. Prints every problem; exits 1 when there is one.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const languages = ["en", "ru", "be", "es", "fr", "de", "kk", "pl", "sv", "pt"];

export const glossaryTerms = ["instance", "mod", "launcher", "session", "release_channel"];

// Keys whose text is the same in every language: product names, a bare
// address, and symbols around placeholders.
const sameEverywhere = [
  "vanilla",
  "vintage_story",
  "open_external_link_url",
  "import_progress_percent",
  "download_progress",
  "mod_update_versions",
  "version_with_size",
];

// Keys whose text a language writes the way English does: the same word
// ("Mods", "Version") or the same short phrase.
export const allowedSameAsEnglish = {
  ru: sameEverywhere,
  be: sameEverywhere,
  kk: sameEverywhere,
  pl: [...sameEverywhere, "mods_count_one", "server_mods_one"],
  es: sameEverywhere,
  fr: [...sameEverywhere, "version_value", "update_version_metadata"],
  de: [...sameEverywhere, "version_value", "update_version_metadata", "mods", "mods_uppercase", "launcher_uppercase"],
  sv: sameEverywhere,
  pt: sameEverywhere,
};

const here = import.meta.dirname;
export const defaultLocalesDir = join(here, "../src/locales");
export const defaultKeyList = join(here, "fixtures/catalog-keys.txt");

const pluralVariant = /_(zero|one|two|few|many|other)$/;
const placeholder = /\{\{\s*([^}\s]+)\s*\}\}/g;

// The keys of a key list: one entry a line, "base (one/few/many/other)"
// for a plural group; "#" starts a comment.
export function readKeyList(text) {
  const keys = [];
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith("#")) continue;
    const group = /^(\w+) \(([a-z/]+)\)$/.exec(line);
    if (group) keys.push(...group[2].split("/").map((suffix) => `${group[1]}_${suffix}`));
    else keys.push(line);
  }
  return keys;
}

function placeholders(value) {
  return [...value.matchAll(placeholder)].map((m) => m[1]).sort();
}

// The English key whose placeholders a key must keep.
function englishReference(key, english) {
  if (!pluralVariant.test(key)) return key;
  const other = key.replace(pluralVariant, "_other");
  return other in english ? other : key;
}

function sameList(a, b) {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function checkGlossary(code, glossary, problems) {
  if (typeof glossary !== "object" || glossary === null || Array.isArray(glossary)) {
    problems.push(`${code}: _glossary is missing or not a table`);
    return;
  }
  const terms = Object.keys(glossary).sort();
  if (!sameList(terms, [...glossaryTerms].sort())) {
    problems.push(`${code}: _glossary holds ${terms.join(", ") || "nothing"}, not ${glossaryTerms.join(", ")}`);
  }
  for (const term of glossaryTerms) {
    if (typeof glossary[term] === "string" && glossary[term].trim() === "") problems.push(`${code}: _glossary.${term} is empty`);
  }
}

function checkTransition(code, value, problems) {
  const opens = value.split("<new>").length - 1;
  const closes = value.split("</new>").length - 1;
  if (opens !== 1 || closes !== 1 || value.indexOf("<new>") > value.indexOf("</new>")) {
    problems.push(`${code}: update_version_transition must hold one <new>…</new> element`);
  }
}

// Problems of the catalogs `catalogs` (code → parsed file) against the key
// list `keyList`.
export function checkCatalogs(catalogs, keyList, { allowed = allowedSameAsEnglish } = {}) {
  const problems = [];
  const codes = Object.keys(catalogs).sort();
  if (!sameList(codes, [...languages].sort())) {
    problems.push(`expected the catalogs ${languages.join(", ")}, found ${codes.join(", ")}`);
  }
  const english = catalogs.en;
  if (!english) return problems;
  const englishKeys = Object.keys(english).filter((k) => k !== "_glossary");
  for (const key of keyList) {
    if (!(key in english)) problems.push(`en: missing key ${key} of the key list`);
  }
  for (const code of codes) {
    const catalog = catalogs[code];
    const keys = new Set(Object.keys(catalog).filter((k) => k !== "_glossary"));
    for (const key of englishKeys) if (!keys.has(key)) problems.push(`${code}: missing key ${key}`);
    for (const key of keys) if (!(key in english)) problems.push(`${code}: unknown key ${key}`);
    checkGlossary(code, catalog._glossary, problems);
    const allowList = new Set(allowed[code] ?? []);
    for (const key of keys) {
      if (!(key in english)) continue;
      const value = catalog[key];
      if (typeof value !== "string") {
        problems.push(`${code}: ${key} is not a text`);
        continue;
      }
      if (value.trim() === "") {
        problems.push(`${code}: ${key} is empty`);
        continue;
      }
      const reference = englishReference(key, english);
      const want = placeholders(String(english[reference]));
      const have = placeholders(value);
      if (!sameList(have, want)) {
        problems.push(`${code}: ${key} has placeholders {${have.join(", ")}} where English ${reference} has {${want.join(", ")}}`);
      }
      if (key === "update_version_transition") checkTransition(code, value, problems);
      if (code !== "en" && value === english[key] && !allowList.has(key)) {
        problems.push(`${code}: ${key} is the English text "${value}"`);
      }
    }
  }
  return problems;
}

export function readCatalogs(dir = defaultLocalesDir) {
  const catalogs = {};
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".json"))) {
    catalogs[file.slice(0, -".json".length)] = JSON.parse(readFileSync(join(dir, file), "utf8"));
  }
  return catalogs;
}

export function checkLocales(dir = defaultLocalesDir, keyListFile = defaultKeyList) {
  return checkCatalogs(readCatalogs(dir), readKeyList(readFileSync(keyListFile, "utf8")));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const problems = checkLocales(process.argv[2] ?? defaultLocalesDir);
  for (const p of problems) console.error(`locale check: ${p}`);
  if (!problems.length) console.log("locale check: the catalogs are complete");
  process.exit(problems.length ? 1 : 0);
}
