// The interface languages and the rule that turns any language text into
// one of them.

export const supportedLanguages = [
  { code: "en", name: "English" },
  { code: "ru", name: "Русский" },
  { code: "be", name: "Беларускі" },
  { code: "es", name: "Español" },
  { code: "fr", name: "Français" },
  { code: "de", name: "Deutsch" },
  { code: "kk", name: "Қазақша" },
  { code: "pl", name: "Polski" },
  { code: "sv", name: "Svenska" },
  { code: "pt", name: "Português" },
] as const;

export type LanguageCode = (typeof supportedLanguages)[number]["code"];

export const defaultLanguage: LanguageCode = "en";

const supported = new Set<string>(supportedLanguages.map((l) => l.code));
const aliases: Record<string, LanguageCode> = { by: "be" };

// Trims, turns "_" into "-" and keeps the base language: a supported code
// stays, an alias is mapped, anything else (or no language tag) is English.
export function normalizeLanguage(value: unknown): LanguageCode {
  if (typeof value !== "string") return defaultLanguage;
  const tag = value.trim().replace(/_/g, "-");
  if (!/^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$/.test(tag)) return defaultLanguage;
  const base = tag.split("-")[0].toLowerCase();
  if (supported.has(base)) return base as LanguageCode;
  return aliases[base] ?? defaultLanguage;
}
