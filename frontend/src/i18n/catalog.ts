// The translation catalog: one resource file per language code. English,
// the fallback of every text, is part of the main script; every other
// language is a script of its own, loaded when the interface switches to
// it, so the page does not hold nine catalogs it does not show. Every
// supported language must have its file; a missing one stops the start.
import en from "../locales/en.json";
import { supportedLanguages, type LanguageCode } from "./languages";

export type Catalog = Record<string, unknown>;
export type CatalogLoader = () => Promise<Catalog>;
export type CatalogRegistry = Partial<Record<string, CatalogLoader>>;

export const englishCatalog: Catalog = en;

const otherFiles = import.meta.glob<Catalog>(["../locales/*.json", "!../locales/en.json"], { import: "default" });

export const localeRegistry: CatalogRegistry = {
  en: () => Promise.resolve(englishCatalog),
  ...Object.fromEntries(
    Object.entries(otherFiles).map(([path, load]) => [path.slice(path.lastIndexOf("/") + 1, -".json".length), load]),
  ),
};

export class MissingLocaleError extends Error {
  constructor(code: string) {
    super(`Missing locale resource for language: ${code}`);
    this.name = "MissingLocaleError";
  }
}

const pluralSuffix = /_(zero|one|two|few|many|other)$/;

// A plural group written with fewer categories than the language has (only
// one and other where Russian also needs few and many) would show the
// English text for the missing ones; each such category takes the group's
// own "_other" text instead. Returns a new table; the file is not changed.
export function fillPlurals(catalog: Catalog, language: string): Catalog {
  const categories = new Intl.PluralRules(language).resolvedOptions().pluralCategories;
  const filled: Catalog = { ...catalog };
  for (const key of Object.keys(catalog)) {
    if (!key.endsWith("_other") || !pluralSuffix.test(key)) continue;
    const base = key.slice(0, -"_other".length);
    for (const category of categories) {
      const variant = `${base}_${category}`;
      if (!(variant in filled)) filled[variant] = catalog[key];
    }
  }
  return filled;
}

// The loader of every supported language's catalog, or the error naming the
// first language without one.
export function catalogLoaders(registry: CatalogRegistry = localeRegistry): Record<LanguageCode, CatalogLoader> {
  const out = {} as Record<LanguageCode, CatalogLoader>;
  for (const { code } of supportedLanguages) {
    const load = registry[code];
    if (!load) throw new MissingLocaleError(code);
    out[code] = load;
  }
  return out;
}
