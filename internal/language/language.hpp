// The languages the launcher speaks, and the mapping of any language text
// (a stored setting, a system locale such as pt_BR) onto one of them.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kestrune::language {

struct Language {
  std::string code;         // a base BCP 47 code in lower case
  std::string native_name;  // the language's name in itself
  std::vector<std::string> aliases;
};

// Serialised as {"code", "nativeName", "aliases"}; no aliases, no key.
void to_json(base::json::Json& j, const Language& language);

class LanguageConfig {
 public:
  std::string default_language;
  std::vector<Language> languages;

  // One of the supported codes, else the default language.
  std::string Normalize(std::string_view text) const;

 private:
  friend base::Result<LanguageConfig> LoadLanguages(std::string_view json);

  std::set<std::string, std::less<>> known_;
  std::unordered_map<std::string, std::string> aliases_;  // trimmed, lower case
};

// Parses and validates a languages file.
base::Result<LanguageConfig> LoadLanguages(std::string_view json);

// One languages file, loaded and validated once on first use; a broken
// file is logged once at error level and every text then normalises to
// "en".
class Catalog {
 public:
  explicit Catalog(std::string json) : json_(std::move(json)) {}

  const base::Result<LanguageConfig>& Languages();
  std::string NormalizeLanguage(std::string_view text);

 private:
  std::string json_;
  std::once_flag once_;
  std::optional<base::Result<LanguageConfig>> config_;
};

// The built-in languages file.
const base::Result<LanguageConfig>& Languages();
std::string NormalizeLanguage(std::string_view text);

}  // namespace kestrune::language
