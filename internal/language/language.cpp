/*
 * Turns a languages record in JSON into a checked configuration and maps free language text onto
 * one of its codes. LoadLanguages parses the record through ParseConfig, then fills the private
 * code set and alias map that Normalize reads, so a configuration built another way knows no
 * codes. Catalog puts that load behind a once flag and keeps the result, good or bad, for its
 * lifetime. The free functions at the end go through a single process-wide Catalog over the
 * built-in record.
 */
#include "internal/language/language.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace kestrune::language {

namespace internal {
extern const std::string_view kBuiltinLanguagesJson;
}  // namespace internal

namespace {

constexpr std::string_view kFallbackLanguage = "en";

// The base language of a BCP 47 tag after canonicalisation (deprecated and
// legacy subtags replaced by their preferred forms); for a tag without a
// language subtag, the likely language of its script or region.
base::Result<std::string> BaseLanguage(std::string_view tag) {
  if (tag.empty()) return base::Fail("language: tag is not well-formed");
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(
      icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
  if (U_FAILURE(status) || locale.isBogus()) {
    return base::Fail("language: tag is not well-formed");
  }
  locale.canonicalize(status);
  if (U_FAILURE(status)) return base::Fail("language: tag is not well-formed");
  std::string language = locale.getLanguage();
  // und-PL has no language subtag, so the likely subtags are added and give pl. If ICU cannot add
  // them the text stays empty or und, and Normalize then falls back to the default.
  if (language.empty() || language == "und") {
    locale.addLikelySubtags(status);
    if (U_SUCCESS(status)) language = locale.getLanguage();
  }
  return language;
}

base::Result<Language> ReadLanguage(const base::json::Json& item) {
  if (!item.is_object()) {
    return base::Fail("json: cannot unmarshal into a language record");
  }
  Language language;
  KST_TRY(base::json::Read(item, "code", language.code));
  KST_TRY(base::json::Read(item, "nativeName", language.native_name));
  KST_TRY(base::json::Read(item, "aliases", language.aliases));
  return language;
}

base::Result<LanguageConfig> ParseConfig(std::string_view json) {
  KST_ASSIGN(base::json::Json doc, base::json::Parse(json));
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal into the languages record");
  }
  LanguageConfig config;
  KST_TRY(base::json::Read(doc, "defaultLanguage", config.default_language));
  // An absent or null list is accepted here and leaves no languages; LoadLanguages then refuses
  // the result, since no default can be among the known codes.
  if (const auto* list = base::json::Find(doc, "languages");
      list != nullptr && !list->is_null()) {
    if (!list->is_array()) {
      return base::Fail("json: cannot unmarshal languages into a list");
    }
    for (const auto& item : *list) {
      KST_ASSIGN(Language language, ReadLanguage(item));
      config.languages.push_back(std::move(language));
    }
  }
  return config;
}

}  // namespace

void to_json(base::json::Json& j, const Language& language) {
  j = base::json::Json{{"code", language.code},
                       {"nativeName", language.native_name}};
  if (!language.aliases.empty()) j["aliases"] = language.aliases;
}

base::Result<LanguageConfig> LoadLanguages(std::string_view json) {
  auto parsed = ParseConfig(json);
  if (!parsed)
    return base::Fail(base::Wrap(parsed.error(), "parse languages.json"));
  LanguageConfig config = std::move(*parsed);
  for (const Language& language : config.languages) {
    if (language.code.empty() || language.native_name.empty()) {
      return base::Fail("language code and native name are required");
    }
    auto base_language = BaseLanguage(language.code);
    if (!base_language) {
      return base::Fail(base::Errorf(
          base_language.error(), "parse language code {}: {}",
          base::Quote(language.code), base_language.error().Text()));
    }
    // Codes are compared exactly as written: en-US gives en and EN gives en, so both are refused.
    // Normalize depends on this, because it looks up what BaseLanguage returns.
    if (*base_language != language.code) {
      return base::Fail(
          fmt::format("language code {} must be a base BCP 47 code",
                      base::Quote(language.code)));
    }
    if (config.known_.contains(language.code)) {
      return base::Fail(fmt::format("duplicate language code {}",
                                    base::Quote(language.code)));
    }
    // Inserted before the aliases are read, so a language cannot list its own code as an alias:
    // for en the alias EN is lowered to en and refused.
    config.known_.insert(language.code);
    for (const std::string& raw : language.aliases) {
      std::string alias = base::ToLowerAscii(base::TrimSpace(raw));
      if (alias.empty()) {
        return base::Fail(fmt::format("empty alias for language {}",
                                      base::Quote(language.code)));
      }
      if (config.known_.contains(alias)) {
        return base::Fail(fmt::format("alias duplicates language code {}",
                                      base::Quote(alias)));
      }
      if (config.aliases_.contains(alias)) {
        return base::Fail(
            fmt::format("duplicate language alias {}", base::Quote(alias)));
      }
      config.aliases_.emplace(alias, language.code);
    }
  }
  if (!config.known_.contains(config.default_language)) {
    return base::Fail(fmt::format("default language {} is not configured",
                                  base::Quote(config.default_language)));
  }
  return config;
}

std::string LanguageConfig::Normalize(std::string_view text) const {
  std::string tag(base::TrimSpace(text));
  std::replace(tag.begin(), tag.end(), '_', '-');
  std::string lower = base::ToLowerAscii(tag);
  // Only the first subtag is matched against the aliases, so by, BY and by-BY all find by and give
  // be. Without a hyphen find returns npos and the whole text is the prefix.
  std::string prefix = lower.substr(0, lower.find('-'));
  if (auto alias = aliases_.find(prefix); alias != aliases_.end()) {
    return alias->second;
  }
  // pt_BR arrives here as pt-BR and gives pt. Text that is empty, malformed or of an unconfigured
  // language such as zh-CN takes the default.
  if (auto base_language = BaseLanguage(tag);
      base_language && known_.contains(*base_language)) {
    return *base_language;
  }
  return default_language;
}

const base::Result<LanguageConfig>& Catalog::Languages() {
  // Concurrent first callers wait until the one load is finished, so the reference returned below
  // points at a filled config_.
  std::call_once(once_, [this] {
    config_ = LoadLanguages(json_);
    if (!*config_) {
      base::log::Error("language configuration is broken",
                       {{"error", config_->error()}});
    }
  });
  return *config_;
}

std::string Catalog::NormalizeLanguage(std::string_view text) {
  const auto& config = Languages();
  if (!config) return std::string(kFallbackLanguage);
  return config->Normalize(text);
}

namespace {
Catalog& Builtin() {
  // Allocated once and never deleted, so references into it stay valid during static destruction
  // at exit.
  static Catalog* catalog =
      new Catalog(std::string(internal::kBuiltinLanguagesJson));
  return *catalog;
}
}  // namespace

const base::Result<LanguageConfig>& Languages() {
  return Builtin().Languages();
}

std::string NormalizeLanguage(std::string_view text) {
  return Builtin().NormalizeLanguage(text);
}

}  // namespace kestrune::language
