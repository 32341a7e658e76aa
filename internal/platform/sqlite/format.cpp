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

// Reads the column as the member "v" of a wrapper object, so that the
// JSON readers of base apply their element checks.
template <typename T>
T DecodeValue(std::string_view text) {
  T out{};
  auto doc = base::json::Parse(text);
  if (!doc) return out;
  base::json::Json wrapper = {{"v", std::move(*doc)}};
  if (!base::json::Read(wrapper, "v", out)) return T{};
  return out;
}

}  // namespace

std::vector<std::string> DecodeList(std::string_view text) {
  return DecodeValue<std::vector<std::string>>(text);
}

std::map<std::string, std::string> DecodeMap(std::string_view text) {
  return DecodeValue<std::map<std::string, std::string>>(text);
}

}  // namespace kestrune::platform::sqlite
