#include "velquist/modinfo/lenient_json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace velquist::modinfo::lenient {

namespace {

bool IsDelimiter(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '}' ||
         c == ']';
}

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  return i;
}

struct ScannedString {
  std::string_view content;  // still escaped
  size_t end;                // past the closing quote, or the text's end
};

// i is at the opening quote. An unterminated string runs to the end.
ScannedString ScanString(std::string_view text, size_t i) {
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == '"') {
      return {text.substr(i + 1, j - i - 1), j + 1};
    }
  }
  return {text.substr(i + 1), text.size()};
}

// i is at '{' or '['; returns the index past the matching close, or the end.
// Brackets of both kinds count alike, which is enough to stay balanced in
// well-formed text and never loses more than the rest of the text in broken
// text.
size_t CompositeEnd(std::string_view text, size_t i) {
  int64_t depth = 0;
  for (size_t j = i; j < text.size(); ++j) {
    char c = text[j];
    if (c == '"') {
      j = ScanString(text, j).end - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return j + 1;
    }
  }
  return text.size();
}

size_t TokenEnd(std::string_view text, size_t i) {
  while (i < text.size() && !IsDelimiter(text[i])) ++i;
  return i;
}

// Reads the value starting at i (not white space); returns it and its end.
std::pair<Value, size_t> ScanValue(std::string_view text, size_t i) {
  char c = text[i];
  if (c == '"') {
    ScannedString str = ScanString(text, i);
    return {{ValueType::kString, str.content}, str.end};
  }
  if (c == '{' || c == '[') {
    size_t end = CompositeEnd(text, i);
    return {{c == '{' ? ValueType::kObject : ValueType::kArray,
             text.substr(i, end - i)},
            end};
  }
  size_t end = TokenEnd(text, i);
  std::string_view token = text.substr(i, end - i);
  ValueType type = ValueType::kNull;
  if (c == '-' || (c >= '0' && c <= '9')) {
    type = ValueType::kNumber;
  } else if (c == 't') {
    type = ValueType::kTrue;
  } else if (c == 'f') {
    type = ValueType::kFalse;
  }
  return {{type, token}, end};
}

// Walks the members of the object whose '{' is just before `i`; fn returns
// false to stop.
template <typename Fn>
void WalkMembers(std::string_view text, size_t i, Fn&& fn) {
  while (i < text.size()) {
    while (i < text.size() && text[i] != '"' && text[i] != '}') {
      // A stray object or array between members is skipped whole, so that
      // its members are never taken for this object's.
      i = (text[i] == '{' || text[i] == '[') ? CompositeEnd(text, i) : i + 1;
    }
    if (i >= text.size() || text[i] == '}') return;
    ScannedString key = ScanString(text, i);
    i = SkipSpace(text, key.end);
    if (i < text.size() && text[i] == ':') i = SkipSpace(text, i + 1);
    if (i >= text.size()) return;
    auto [value, value_end] = ScanValue(text, i);
    i = value_end;
    if (!fn(key.content, value)) return;
  }
}


constexpr uint32_t kReplacement = 0xFFFD;

// Four hex digits at raw[i..i+4), or nothing.
std::optional<uint32_t> Hex4(std::string_view raw, size_t i) {
  if (i + 4 > raw.size()) return std::nullopt;
  uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(raw.data() + i, raw.data() + i + 4, v, 16);
  if (ec != std::errc() || ptr != raw.data() + i + 4) return std::nullopt;
  return v;
}

// Handles "\uXXXX" (and a following low surrogate) starting at raw[i] == 'u';
// returns the index past what it consumed.
size_t UnescapeUnicode(std::string_view raw, size_t i, std::string& out) {
  std::optional<uint32_t> hi = Hex4(raw, i + 1);
  if (!hi) {
    base::utf8::Append(out, kReplacement);
    return i + 1;
  }
  size_t next = i + 5;
  uint32_t cp = *hi;
  if (cp >= 0xD800 && cp < 0xDC00) {
    std::optional<uint32_t> lo;
    if (next + 1 < raw.size() && raw[next] == '\\' && raw[next + 1] == 'u') {
      lo = Hex4(raw, next + 2);
    }
    if (lo && *lo >= 0xDC00 && *lo < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
      next += 6;
    } else {
      cp = kReplacement;
    }
  } else if (cp >= 0xDC00 && cp < 0xE000) {
    cp = kReplacement;
  }
  base::utf8::Append(out, cp);
  return next;
}

std::string Unescape(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return base::ToValidUtf8(raw);
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char e = raw[i + 1];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        i = UnescapeUnicode(raw, i + 1, out);
        continue;
      default:
        out.push_back(e);
        break;  // \" \\ \/ and unknown escapes
    }
    i += 2;
  }
  return base::ToValidUtf8(out);
}

bool IsIntegerLiteral(std::string_view raw) {
  size_t i = (!raw.empty() && raw[0] == '-') ? 1 : 0;
  if (i == raw.size()) return false;
  for (; i < raw.size(); ++i) {
    if (raw[i] < '0' || raw[i] > '9') return false;
  }
  return true;
}

// A number that does not fit a double: infinite unless its exponent is
// negative, in which case it is (signed) zero.
double OutOfRange(std::string_view raw) {
  bool negative = !raw.empty() && raw[0] == '-';
  size_t e = raw.find_first_of("eE");
  bool tiny =
      e != std::string_view::npos && e + 1 < raw.size() && raw[e + 1] == '-';
  if (tiny) return negative ? -0.0 : 0.0;
  return negative ? -HUGE_VAL : HUGE_VAL;
}

std::string FormatNumber(std::string_view raw) {
  if (IsIntegerLiteral(raw)) return std::string(raw);
  double value = 0;
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = OutOfRange(raw);
  } else if (ec != std::errc() || ptr != raw.data() + raw.size()) {
    value = 0;
  }
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  std::array<char, 400> buf;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                           std::chars_format::fixed);
  return std::string(buf.data(), res.ptr);
}

}  // namespace

std::optional<Value> FindMember(std::string_view text, std::string_view key) {
  size_t start = text.find_first_of("{[");
  if (start == std::string_view::npos || text[start] != '{') {
    return std::nullopt;
  }
  std::optional<Value> found;
  WalkMembers(text, start + 1, [&](std::string_view raw_key, const Value& v) {
    bool match = raw_key.find('\\') == std::string_view::npos
                     ? raw_key == key
                     : Unescape(raw_key) == key;
    if (match) found = v;
    return !match;
  });
  return found;
}

void ForEachMember(std::string_view object_raw,
                   const std::function<void(std::string, const Value&)>& fn) {
  if (object_raw.empty() || object_raw[0] != '{') return;
  WalkMembers(object_raw, 1, [&](std::string_view raw_key, const Value& v) {
    fn(Unescape(raw_key), v);
    return true;
  });
}

std::string ToText(const Value& value) {
  switch (value.type) {
    case ValueType::kNull:
      return "";
    case ValueType::kFalse:
      return "false";
    case ValueType::kTrue:
      return "true";
    case ValueType::kNumber:
      return FormatNumber(value.raw);
    case ValueType::kString:
      return Unescape(value.raw);
    case ValueType::kObject:
    case ValueType::kArray:
      return base::ToValidUtf8(value.raw);
  }
  return "";
}

}  // namespace velquist::modinfo::lenient
