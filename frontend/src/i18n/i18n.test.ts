// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";

import en from "../locales/en.json";
import { localeRegistry } from "./catalog";
import { formatBytes, formatDateTime, formatDuration } from "./format";
import { applyLanguage, createI18n } from "./index";
import { normalizeLanguage, supportedLanguages } from "./languages";

describe("normalizeLanguage", () => {
  test.each([
    [" pt_BR ", "pt"],
    ["pt-BR", "pt"],
    ["by", "be"],
    ["RU", "ru"],
    ["de-AT", "de"],
    ["xx", "en"],
    ["", "en"],
    ["not a tag!", "en"],
    [undefined, "en"],
  ])("%j gives %s", (input, expected) => {
    expect(normalizeLanguage(input)).toBe(expected);
  });
});

describe("catalog", () => {
  test("every language has a file with the same 808 keys", async () => {
    const keys = Object.keys(en).filter((k) => k !== "_glossary").sort();
    expect(keys).toHaveLength(808);
    for (const { code } of supportedLanguages) {
      const catalog = await localeRegistry[code]!();
      expect(Object.keys(catalog).filter((k) => k !== "_glossary").sort(), code).toEqual(keys);
      expect(catalog._glossary, code).toBeTypeOf("object");
    }
  });

  test("a missing language file stops the start", () => {
    const { kk: _kk, ...withoutKazakh } = localeRegistry;
    expect(() => createI18n(withoutKazakh)).toThrow("Missing locale resource for language: kk");
  });

  test("an empty translation shows English; values stay as written; plurals follow the language", () => {
    const i18n = createI18n();
    applyLanguage(i18n, "ru");
    expect(document.documentElement.lang).toBe("ru");
    expect(i18n.t("retry")).toBe("Retry");
    expect(i18n.t("started_instance", { name: "<b>x</b>" })).toBe("Started “<b>x</b>”");
    expect(i18n.t("no_such_key")).toBe("no_such_key");
    applyLanguage(i18n, "en");
    expect(i18n.t("instances_count", { count: 1 })).toBe("1 instance");
    expect(i18n.t("instances_count", { count: 5 })).toBe("5 instances");
  });

  test("a filled Russian plural picks few and many by Intl.PluralRules", async () => {
    const ru = async () => ({
      ...(await localeRegistry.ru!()),
      mods_count_one: "{{count}} мод",
      mods_count_few: "{{count}} мода",
      mods_count_many: "{{count}} модов",
    });
    const i18n = createI18n({ ...localeRegistry, ru });
    applyLanguage(i18n, "ru");
    await vi.waitFor(() => expect(i18n.language).toBe("ru"));
    expect([1, 3, 5, 21].map((count) => i18n.t("mods_count", { count }))).toEqual([
      "1 мод",
      "3 мода",
      "5 модов",
      "21 мод",
    ]);
  });
});

describe("loading a language", () => {
  test("only English is there at the start; a language's catalog comes when the interface switches to it", async () => {
    const i18n = createI18n();
    expect(supportedLanguages.filter(({ code }) => i18n.hasResourceBundle(code, "translation")).map((l) => l.code)).toEqual(["en"]);
    applyLanguage(i18n, "de");
    await vi.waitFor(() => expect(i18n.language).toBe("de"));
    expect(i18n.hasResourceBundle("de", "translation")).toBe(true);
    expect(i18n.t("retry")).toBe("Retry");
  });

  test("the language asked for last shows, though an earlier one's catalog arrives after it", async () => {
    let arrive = () => {};
    const ru = () => new Promise<Record<string, unknown>>((resolve) => (arrive = () => void localeRegistry.ru!().then(resolve)));
    const i18n = createI18n({ ...localeRegistry, ru });
    applyLanguage(i18n, "ru");
    applyLanguage(i18n, "en");
    arrive();
    await vi.waitFor(() => expect(i18n.hasResourceBundle("ru", "translation")).toBe(true));
    expect(i18n.language).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  test("a catalog that cannot be loaded leaves the English texts", async () => {
    const i18n = createI18n({ ...localeRegistry, fr: () => Promise.reject(new Error("chunk gone")) });
    applyLanguage(i18n, "fr");
    await vi.waitFor(() => expect(i18n.language).toBe("fr"));
    expect(i18n.t("instances_count", { count: 5 })).toBe("5 instances");
  });
});

describe("formatting", () => {
  const i18n = createI18n();
  const t = i18n.t.bind(i18n);
  test.each([
    [0, "0 B"],
    [undefined, "0 B"],
    [1023, "1,023 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 ** 4, "3,072.0 GB"],
  ])("%s bytes read %s", (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
  test.each([
    [3700, "1h 1m"],
    [59, "0m"],
    [600, "10m"],
  ])("%s seconds read %s", (seconds, expected) => {
    expect(formatDuration(seconds, t)).toBe(expected);
  });
  test("no date reads never", () => {
    expect(formatDateTime(undefined, t)).toBe("never");
    expect(formatDateTime("not a date", t)).toBe("never");
  });
});
