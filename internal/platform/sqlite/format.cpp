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

// Reads the columns as this program writes them for the usual values:
// strings of printable ASCII without escapes, taken without building a
// document. Anything else (an escape, another byte, another type, trailing
// text) is left to the JSON parser, so both read every text alike.
class PlainJsonReader {
 public:
  explicit PlainJsonReader(std::string_view text) : text_(text) {}

  bool Consume(char c) {
    SkipSpace();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::optional<std::string_view> String() {
    if (!Consume('"')) return std::nullopt;
    size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') return text_.substr(start, at_++ - start);
      if (c == '\\' || c < 0x20 || c >= 0x7F) return std::nullopt;
    }
    return std::nullopt;
  }

  bool AtEnd() {
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                  text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

std::optional<std::vector<std::string>> DecodePlainList(std::string_view text) {
  PlainJsonReader in(text);
  if (!in.Consume('[')) return std::nullopt;
  std::vector<std::string> out;
  if (!in.Consume(']')) {
    do {
      std::optional<std::string_view> item = in.String();
      if (!item) return std::nullopt;
      out.emplace_back(*item);
    } while (in.Consume(','));
    if (!in.Consume(']')) return std::nullopt;
  }
  if (!in.AtEnd()) return std::nullopt;
  return out;
}

std::optional<std::map<std::string, std::string>> DecodePlainMap(
    std::string_view text) {
  PlainJsonReader in(text);
  if (!in.Consume('{')) return std::nullopt;
  std::map<std::string, std::string> out;
  if (!in.Consume('}')) {
    do {
      std::optional<std::string_view> key = in.String();
      if (!key || !in.Consume(':')) return std::nullopt;
      std::optional<std::string_view> value = in.String();
      if (!value) return std::nullopt;
      // A repeated key keeps its last value, as the parser does.
      out.insert_or_assign(std::string(*key), std::string(*value));
    } while (in.Consume(','));
    if (!in.Consume('}')) return std::nullopt;
  }
  if (!in.AtEnd()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::string> DecodeList(std::string_view text) {
  if (text == "[]" || text == "null") return {};
  if (auto plain = DecodePlainList(text)) return std::move(*plain);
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
  if (auto plain = DecodePlainMap(text)) return std::move(*plain);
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
