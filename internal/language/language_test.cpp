/*
 * Checks the built-in languages record through the free functions, and the refusals and the
 * broken-record fallback through records written inline. The built-in cases pin the shipped codes,
 * their order and the alias by, so a change to that record has to be matched here. No test depends
 * on another, though the free functions share one process-wide catalog.
 */
#include "internal/language/language.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/json.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::language {
namespace {

TEST(LanguageTest, BuiltinFileIsValidAndOrdered) {
  const auto& config = Languages();
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_EQ(config->default_language, "en");
  std::vector<std::string> codes;
  for (const auto& l : config->languages) codes.push_back(l.code);
  // The order is compared too, and the indices 2 and 0 used below rest on it.
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "ru", "be", "es", "fr", "de",
                                             "kk", "pl", "sv", "pt"}));
  base::json::Json be = config->languages[2];
  EXPECT_EQ(be.dump(),
            R"({"aliases":["by"],"code":"be","nativeName":"Беларускі"})");
  base::json::Json en = config->languages[0];
  EXPECT_FALSE(en.contains("aliases"));
}

TEST(LanguageTest, Normalize) {
  // The cases cover the ways through Normalize: by-BY goes by its alias, fr_CA by its base
  // language after the underscore is replaced, und-PL by its likely language, and zh-CN, empty and
  // malformed text end at the default.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"en-US", "en"},
      {"EN", "en"},
      {"pt_BR", "pt"},
      {"ru-RU", "ru"},
      {"by", "be"},
      {"BY", "be"},
      {"by-BY", "be"},
      {"be-BY", "be"},
      {"zh-CN", "en"},
      {"", "en"},
      {"not a language tag", "en"},
      {" de ", "de"},
      {"und-PL", "pl"},
      {"sv", "sv"},
      {"kk-KZ", "kk"},
      {"fr_CA", "fr"},
      {"de-Latn-DE", "de"},
  };
  for (auto [in, want] : cases) {
    EXPECT_EQ(NormalizeLanguage(in), want) << "input: \"" << in << "\"";
  }
}

TEST(LanguageTest, LoadRefusesBrokenFiles) {
  // The wanted texts are compared as prefixes, so a parser's own wording may follow them. The
  // first case also shows that a missing nativeName gets past ReadLanguage and is caught by
  // LoadLanguages.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"defaultLanguage": "en", "languages": [{"code": "en"}]})",
       "language code and native name are required"},
      {R"({"defaultLanguage": "en", "languages": [{"code": "e!", "nativeName": "x"}]})",
       "parse language code \"e!\": "},
      {R"({"defaultLanguage": "en", "languages": [{"code": "en-US", "nativeName": "x"}]})",
       "language code \"en-US\" must be a base BCP 47 code"},
      {R"({"defaultLanguage": "en", "languages": [{"code": "EN", "nativeName": "x"}]})",
       "language code \"EN\" must be a base BCP 47 code"},
      {R"({"defaultLanguage": "en", "languages": [{"code": "en", "nativeName": "x"},
          {"code": "en", "nativeName": "y"}]})",
       "duplicate language code \"en\""},
      {R"({"defaultLanguage": "en", "languages": [{"code": "en", "nativeName": "x",
          "aliases": [" "]}]})",
       "empty alias for language \"en\""},
      {R"({"defaultLanguage": "en", "languages": [{"code": "en", "nativeName": "x"},
          {"code": "de", "nativeName": "y", "aliases": ["EN"]}]})",
       "alias duplicates language code \"en\""},
      {R"({"defaultLanguage": "en", "languages": [{"code": "en", "nativeName": "x",
          "aliases": ["a", " A"]}]})",
       "duplicate language alias \"a\""},
      {R"({"defaultLanguage": "xx", "languages": [{"code": "en", "nativeName": "x"}]})",
       "default language \"xx\" is not configured"},
      {R"({"languages": 5})", "parse languages.json: "},
      {R"({"defaultLanguage": "en", "languages": [)", "parse languages.json: "},
  };
  for (auto [json, want] : cases) {
    auto config = LoadLanguages(json);
    // Stops at the first accepted record, since there would be no error to read in the next check.
    ASSERT_FALSE(config) << json;
    EXPECT_TRUE(config.error().Text().starts_with(want))
        << config.error().Text() << " / want " << want;
  }
}

TEST(LanguageTest, BrokenFileNormalisesToEnglishAndIsLoggedOnce) {
  testsupport::LogRecorder log;
  // The record parses but its default de is not among its codes, so it is refused as a whole: even
  // the listed ru gives en.
  Catalog catalog(
      R"({"defaultLanguage": "de", "languages": [{"code": "ru", "nativeName": "x"}]})");
  EXPECT_EQ(catalog.NormalizeLanguage("ru"), "en");
  EXPECT_EQ(catalog.NormalizeLanguage("de"), "en");
  EXPECT_FALSE(catalog.Languages());
  auto records = log.Records();
  // Three calls reached the catalog, and the one load behind them logged once.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::kError);
  EXPECT_EQ(records[0].message, "language configuration is broken");
  ASSERT_EQ(records[0].attrs.size(), 1u);
  EXPECT_EQ(records[0].attrs[0].key, "error");
  EXPECT_EQ(base::log::ValueText(records[0].attrs[0].value),
            "default language \"de\" is not configured");
}

}  // namespace
}  // namespace kestrune::language
