#include "internal/platform/sqlite/format.hpp"

#include "base/json.hpp"

namespace kestrune::platform::sqlite {

std::string TS(base::Time t) { return base::FormatRFC3339Nano(t); }

std::optional<std::string> TS(const std::optional<base::Time>& t) {
  if (!t) return std::nullopt;
  return TS(*t);
}

base::Time ParseTS(std::string_view text) {
  auto parsed = base::ParseRFC3339(text);
  return parsed ? *parsed : base::Time{};
}

std::optional<base::Time> ParseOptionalTS(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = base::ParseRFC3339(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::string EncodeList(const std::vector<std::string>& values) {
  return base::json::Dump(base::json::Json(values));
}

std::string EncodeMap(const std::map<std::string, std::string>& values) {
  return base::json::Dump(base::json::Json(values));
}

namespace {

// The parsed document, or a discarded value for text that is not JSON;
// parsing without exceptions keeps unreadable rows cheap.
base::json::Json ParseQuietly(std::string_view text) {
  return base::json::Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace

std::vector<std::string> DecodeList(std::string_view text) {
  if (text == "[]" || text == "null") return {};
  base::json::Json doc = ParseQuietly(text);
  std::vector<std::string> out;
  if (!doc.is_array()) return out;
  out.reserve(doc.size());
  for (auto& item : doc) {
    if (!item.is_string()) return {};
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

std::map<std::string, std::string> DecodeMap(std::string_view text) {
  if (text == "{}" || text == "null") return {};
  base::json::Json doc = ParseQuietly(text);
  std::map<std::string, std::string> out;
  if (!doc.is_object()) return out;
  for (auto& [key, value] : doc.items()) {
    if (!value.is_string()) return {};
    out.emplace(key, std::move(value.get_ref<std::string&>()));
  }
  return out;
}

}  // namespace kestrune::platform::sqlite
