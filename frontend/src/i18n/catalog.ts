// The translation catalog: one resource file per language code. Every
// supported language must have its file; a missing one stops the start.
import be from "../locales/be.json";
import de from "../locales/de.json";
import en from "../locales/en.json";
import es from "../locales/es.json";
import fr from "../locales/fr.json";
import kk from "../locales/kk.json";
import pl from "../locales/pl.json";
import pt from "../locales/pt.json";
import ru from "../locales/ru.json";
import sv from "../locales/sv.json";
import { supportedLanguages, type LanguageCode } from "./languages";

export type Catalog = Record<string, unknown>;
export type CatalogRegistry = Partial<Record<string, Catalog>>;

export const localeRegistry: CatalogRegistry = { en, ru, be, es, fr, de, kk, pl, sv, pt };

export class MissingLocaleError extends Error {
  constructor(code: string) {
    super(`Missing locale resource for language: ${code}`);
    this.name = "MissingLocaleError";
  }
}

// The catalog of every supported language, or the error naming the first
// language without one.
export function loadCatalogs(
  registry: CatalogRegistry = localeRegistry,
): Record<LanguageCode, Catalog> {
  const out = {} as Record<LanguageCode, Catalog>;
  for (const { code } of supportedLanguages) {
    const catalog = registry[code];
    if (!catalog) throw new MissingLocaleError(code);
    out[code] = catalog;
  }
  return out;
}
