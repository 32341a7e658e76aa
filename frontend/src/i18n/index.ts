// Translations: i18next over the catalog. Values are plain texts with
// {{name}} placeholders and are never turned into markup (React renders
// them as text); plural keys pick their suffix by Intl.PluralRules for the
// value of `count`; an empty translation falls back to English, a missing
// key shows the key.
import i18next, { type i18n as I18n } from "i18next";
import { initReactI18next } from "react-i18next";

import { loadCatalogs, type CatalogRegistry } from "./catalog";
import { defaultLanguage, normalizeLanguage, type LanguageCode } from "./languages";

export { normalizeLanguage, supportedLanguages, type LanguageCode } from "./languages";

export function createI18n(registry?: CatalogRegistry): I18n {
  const catalogs = loadCatalogs(registry);
  const instance = i18next.createInstance();
  const resources = Object.fromEntries(
    Object.entries(catalogs).map(([code, catalog]) => [code, { translation: catalog }]),
  );
  void instance.use(initReactI18next).init({
    resources,
    lng: defaultLanguage,
    fallbackLng: defaultLanguage,
    returnEmptyString: false,
    returnNull: false,
    keySeparator: false,
    nsSeparator: false,
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  return instance;
}

// Switches the interface to `language` (normalised) and lets the document
// say which language it is in.
export function applyLanguage(instance: I18n, language: unknown): LanguageCode {
  const code = normalizeLanguage(language);
  if (instance.language !== code) void instance.changeLanguage(code);
  if (typeof document !== "undefined") document.documentElement.lang = code;
  return code;
}
