// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";

import en from "../locales/en.json";
import { fillPlurals, localeRegistry, type Catalog } from "./catalog";
import { formatBytes, formatDate, formatDateTime, formatDuration, formatNumber } from "./format";
import { applyLanguage, createI18n } from "./index";
import { normalizeLanguage, supportedLanguages } from "./languages";

describe("normalizeLanguage", () => {
  test.each([
    [" pt_BR ", "pt"],
    ["pt-BR", "pt"],
    ["by", "be"],
    ["be-BY", "be"],
    ["RU", "ru"],
    ["sv-FI", "sv"],
    ["de-AT", "de"],
    ["xx", "en"],
    ["", "en"],
    ["!!", "en"],
    ["<b>", "en"],
    ["not a tag!", "en"],
    [undefined, "en"],
  ])("%j gives %s", (input, expected) => {
    expect(normalizeLanguage(input)).toBe(expected);
  });
});

describe("catalog", () => {
  // The key list itself is checked against its fixture by check-locales.
  test("every language has a file with English's keys", async () => {
    const keys = Object.keys(en).filter((k) => k !== "_glossary").sort();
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

  test("an empty translation shows English; values stay as written; a missing key shows the key", async () => {
    const ru = async () => ({ ...(await localeRegistry.ru!()), retry: "" });
    const i18n = createI18n({ ...localeRegistry, ru });
    applyLanguage(i18n, "ru");
    expect(document.documentElement.lang).toBe("ru");
    await vi.waitFor(() => expect(i18n.language).toBe("ru"));
    expect(i18n.t("retry")).toBe("Retry");
    expect(i18n.t("started_instance", { name: "<b>x</b>" })).toBe("Сборка «<b>x</b>» запущена");
    expect(i18n.t("operation_restoring_mods_progress", { done: "{{count}}", total: "<script>" })).toBe(
      "Восстановление модов: {{count}} из <script>",
    );
    expect(i18n.t("no_such_key")).toBe("no_such_key");
  });
});

// The catalogs of the languages that have texts, loaded as the interface
// loads them.
async function translatedCatalogs(): Promise<[string, Catalog][]> {
  const out: [string, Catalog][] = [];
  for (const { code } of supportedLanguages) {
    const catalog = await localeRegistry[code]!();
    if (Object.entries(catalog).some(([key, value]) => key !== "_glossary" && value !== "")) out.push([code, catalog]);
  }
  return out;
}

async function switchedTo(code: string) {
  const i18n = createI18n();
  applyLanguage(i18n, code);
  await vi.waitFor(() => expect(i18n.hasResourceBundle(code, "translation")).toBe(true));
  await vi.waitFor(() => expect(i18n.language).toBe(code));
  return i18n;
}

describe("plural forms", () => {
  const counts = [0, 1, 2, 5, 21, 22, 25, 111, 1000000];

  test.each(["instances_count", "server_players"])(
    "%s reads in each language's own category for every count",
    async (key) => {
      for (const [code, catalog] of await translatedCatalogs()) {
        const i18n = await switchedTo(code);
        const rules = new Intl.PluralRules(code);
        for (const count of counts) {
          const text = i18n.t(key, { count });
          const own = (catalog[`${key}_${rules.select(count)}`] ?? catalog[`${key}_other`]) as string;
          expect(text, `${code} ${count}`).toBe(own.replace("{{count}}", String(count)));
          if (code !== "en") {
            const englishTexts = ["one", "other"].map((c) => (en as Catalog)[`${key}_${c}`] as string);
            expect(englishTexts.map((e) => e.replace("{{count}}", String(count))), `${code} ${count}`).not.toContain(text);
          }
        }
      }
    },
  );

  test("a group written with only one and other gives the language's own other for few and many", async () => {
    const group = { server_players_one: "{{count}} игрок", server_players_other: "Игроков: {{count}}" };
    expect(fillPlurals(group, "ru")).toEqual({
      ...group,
      server_players_few: "Игроков: {{count}}",
      server_players_many: "Игроков: {{count}}",
    });

    const ru = async () => ({ ...(await localeRegistry.ru!()), ...group });
    const i18n = createI18n({ ...localeRegistry, ru });
    applyLanguage(i18n, "ru");
    await vi.waitFor(() => expect(i18n.language).toBe("ru"));
    expect([1, 3, 5, 21].map((count) => i18n.t("server_players", { count }))).toEqual([
      "1 игрок",
      "Игроков: 3",
      "Игроков: 5",
      "21 игрок",
    ]);
  });

  test("the files keep their own keys: filling happens in memory", async () => {
    const before = JSON.stringify(await localeRegistry.ru!());
    await switchedTo("ru");
    expect(JSON.stringify(await localeRegistry.ru!())).toBe(before);
    expect(Object.keys(await localeRegistry.ru!())).toEqual(Object.keys(en));
  });
});

describe("loading a language", () => {
  test("only English is there at the start; a language's catalog comes when the interface switches to it", async () => {
    const i18n = createI18n();
    expect(supportedLanguages.filter(({ code }) => i18n.hasResourceBundle(code, "translation")).map((l) => l.code)).toEqual(["en"]);
    expect(i18n.t("retry")).toBe("Retry");
    applyLanguage(i18n, "kk");
    await vi.waitFor(() => expect(i18n.language).toBe("kk"));
    expect(i18n.hasResourceBundle("kk", "translation")).toBe(true);
    expect(i18n.t("retry")).toBe("Қайталау");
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
  test.each([
    ["de", "1,5 KB", "1.000.000", "5. März 2026"],
    ["ru", "1,5 KB", "1\u00a0000\u00a0000", "5 марта 2026 г."],
    ["pl", "1,5 KB", "1\u00a0000\u00a0000", "5 marca 2026"],
    ["en", "1.5 KB", "1,000,000", "March 5, 2026"],
  ])("%s reads 1536 bytes %j, a million %j and a date %j", (language, bytes, million, date) => {
    expect(formatBytes(1536, language)).toBe(bytes);
    expect(formatNumber(1000000, language)).toBe(million);
    expect(formatDate("2026-03-05T12:00:00Z", language)).toBe(date);
  });
  test("no date reads never", () => {
    expect(formatDateTime(undefined, t)).toBe("never");
    expect(formatDateTime("not a date", t)).toBe("never");
  });
});
