import { describe, expect, test } from "vitest";

import { checkCatalogs, glossaryTerms, languages, readKeyList } from "./check-locales.mjs";

const glossary = Object.fromEntries(glossaryTerms.map((t) => [t, `${t} word`]));

const english = {
  retry: "Retry",
  started_instance: "Started “{{name}}”",
  files_count_one: "{{count}} file",
  files_count_other: "{{count}} files",
  update_version_transition: "Current version: {{current}} → New version: <new>{{new}}</new>",
  vintage_story: "Vintage Story",
  _glossary: glossary,
};

const russian = {
  retry: "Повторить",
  started_instance: "Сборка «{{name}}» запущена",
  files_count_one: "{{count}} файл",
  files_count_other: "{{count}} файла",
  update_version_transition: "Текущая версия: {{current}} → Новая версия: <new>{{new}}</new>",
  vintage_story: "Vintage Story",
  _glossary: glossary,
};

const keyList = readKeyList("# comment\nretry\nstarted_instance\nfiles_count (one/other)\nupdate_version_transition\nvintage_story\n");

// Every language but English and Russian as a copy of Russian, so that only
// the Russian change under test is a problem.
function catalogsWith(change = (ru) => ru) {
  const ru = change(structuredClone(russian));
  const out = { en: english };
  for (const code of languages.filter((c) => c !== "en")) out[code] = code === "ru" ? ru : structuredClone(russian);
  return out;
}

const allowed = Object.fromEntries(languages.map((c) => [c, ["vintage_story"]]));
const check = (catalogs, list = keyList) => checkCatalogs(catalogs, list, { allowed });

describe("check-locales", () => {
  test("a group in the key list stands for each of its suffixes", () => {
    expect(readKeyList("a\nb_c (one/few/many/other)\n")).toEqual(["a", "b_c_one", "b_c_few", "b_c_many", "b_c_other"]);
  });

  test("complete catalogs pass", () => {
    expect(check(catalogsWith())).toEqual([]);
  });

  test.each([
    ["a removed key", (ru) => (delete ru.retry, ru), "ru: missing key retry"],
    ["a key English lacks", (ru) => ({ ...ru, retyr: "Повторить" }), "ru: unknown key retyr"],
    ["an empty value", (ru) => ({ ...ru, retry: " " }), "ru: retry is empty"],
    [
      "a renamed placeholder",
      (ru) => ({ ...ru, started_instance: "Сборка «{{title}}» запущена" }),
      "ru: started_instance has placeholders {title} where English started_instance has {name}",
    ],
    [
      "a plural variant without the count of English _other",
      (ru) => ({ ...ru, files_count_one: "Один файл" }),
      "ru: files_count_one has placeholders {} where English files_count_other has {count}",
    ],
    [
      "a lost <new> element",
      (ru) => ({ ...ru, update_version_transition: "Текущая версия: {{current}} → Новая версия: {{new}}" }),
      "ru: update_version_transition must hold one <new>…</new> element",
    ],
    [
      "a doubled <new> element",
      (ru) => ({ ...ru, update_version_transition: "<new>{{current}}</new> → <new>{{new}}</new>" }),
      "ru: update_version_transition must hold one <new>…</new> element",
    ],
    ["a value copied from English", (ru) => ({ ...ru, retry: "Retry" }), 'ru: retry is the English text "Retry"'],
    ["a glossary without a term", (ru) => (delete ru._glossary.session, ru), "ru: _glossary holds"],
    ["an empty glossary term", (ru) => ({ ...ru, _glossary: { ...glossary, mod: "" } }), "ru: _glossary.mod is empty"],
    ["no glossary", (ru) => (delete ru._glossary, ru), "ru: _glossary is missing or not a table"],
  ])("%s is a problem", (_name, change, problem) => {
    const problems = check(catalogsWith(change));
    expect(problems).toHaveLength(1);
    expect(problems[0].startsWith(problem), problems[0]).toBe(true);
  });

  test("a missing language file and an English catalog without a listed key are problems", () => {
    const withoutKazakh = catalogsWith();
    delete withoutKazakh.kk;
    expect(check(withoutKazakh)[0]).toMatch(/^expected the catalogs en, .* found be, de, en, es, fr, pl, pt, ru, sv$/);
    expect(check(catalogsWith(), [...keyList, "news"])).toEqual(["en: missing key news of the key list"]);
  });
});
