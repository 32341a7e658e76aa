// Translations: i18next over the catalog. Values are plain texts with
// {{name}} placeholders and are never turned into markup (React renders
// them as text); plural keys pick their suffix by Intl.PluralRules for the
// value of `count`; an empty translation falls back to English, a missing
// key shows the key.
import i18next, { type BackendModule, type i18n as I18n } from "i18next";
import { initReactI18next } from "react-i18next";

import { catalogLoaders, englishCatalog, fillPlurals, type CatalogLoader, type CatalogRegistry } from "./catalog";
import { defaultLanguage, normalizeLanguage, supportedLanguages, type LanguageCode } from "./languages";

export { normalizeLanguage, supportedLanguages, type LanguageCode } from "./languages";

// Gives i18next a language's catalog, its plural groups filled for the
// language's categories, the first time the interface switches to it.
function catalogBackend(loaders: Record<LanguageCode, CatalogLoader>): BackendModule {
  return {
    type: "backend",
    callbackApi: true,
    init() {},
    read(language, _namespace, callback) {
      loaders[language as LanguageCode]().then(
        (catalog) => callback(null, fillPlurals(catalog, language)),
        (err: unknown) => callback(err instanceof Error ? err : String(err), false),
      );
    },
  };
}

// The translations made last: the page makes one at its start (a test one
// per screen), and texts made outside components read them.
let latest: I18n | undefined;

// `key` in the page's current language; in English before there are
// translations.
export function pageText(key: string): string {
  return latest ? latest.t(key) : String(englishCatalog[key] ?? key);
}

// The translations, English at once; a supported language without a
// catalog throws MissingLocaleError.
export function createI18n(registry?: CatalogRegistry): I18n {
  const loaders = catalogLoaders(registry);
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).use(catalogBackend(loaders)).init({
    resources: { [defaultLanguage]: { translation: fillPlurals(englishCatalog, defaultLanguage) } },
    partialBundledLanguages: true,
    supportedLngs: supportedLanguages.map((l) => l.code),
    lng: defaultLanguage,
    fallbackLng: defaultLanguage,
    returnEmptyString: false,
    returnNull: false,
    keySeparator: false,
    nsSeparator: false,
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  latest = instance;
  return instance;
}

// The language each instance was last asked for: its catalog may still be
// loading, and the last one asked for is the one that shows.
const requested = new WeakMap<I18n, LanguageCode>();

// Switches the interface to `language` (normalised) once its catalog is
// loaded, and lets the document say which language it is in.
export function applyLanguage(instance: I18n, language: unknown): LanguageCode {
  const code = normalizeLanguage(language);
  if ((requested.get(instance) ?? instance.language) !== code) {
    requested.set(instance, code);
    void instance.changeLanguage(code);
  }
  if (typeof document !== "undefined") document.documentElement.lang = code;
  return code;
}
