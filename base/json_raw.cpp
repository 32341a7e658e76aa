/*
 * Handles JSON as text, so that numbers and nested values keep their exact spelling instead of
 * passing through a parsed tree. Scanner validates a value and finds where it ends;
 * RawReader::Next uses it to cut successive values from a text, and OneValue insists on exactly
 * one. ReadObject, Compact and IsNull start with OneValue, and the first two then walk the text
 * without further bounds checks, relying on that validation. WriteObject is the way back, joining
 * encoded names with compacted values. Indent only lays out text and does not validate it.
 */
#include "base/json_raw.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace base::json {

// Next returns this when only white space is left, so a caller looping over values can tell the
// end of the input from a value that was cut off, which fails with "unexpected EOF".
const Error kEndOfInput = Sentinel("EOF");

namespace {

constexpr char kHex[] = "0123456789abcdef";
// Nesting deeper than this is refused rather than followed.
constexpr size_t kMaxDepth = 10000;

// These four are the only white space JSON allows; std::isspace would also accept vertical tab and
// form feed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Quoted(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  // Bytes outside printable ASCII are shown in hex, since one byte of a multi-byte character is
  // not valid text by itself: 0xe2 appears as '\xe2'.
  if (u < 0x20 || u >= 0x7f) return fmt::format("'\\x{:02x}'", u);
  return fmt::format("'{}'", c);
}

// Validates one JSON value; positions are byte offsets into the text.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  size_t SkipSpace(size_t pos) const {
    while (pos < s_.size() && IsSpace(s_[pos])) ++pos;
    return pos;
  }

  // The end of the value that starts at `pos` (no white space before it).
  Result<size_t> Value(size_t pos) const {
    // An explicit stack instead of recursion, so deep nesting costs heap memory and not call
    // stack. For {"a":[1]} it grows to two entries, both are popped at the closing brackets, and
    // the result is 9, one past the last byte.
    std::vector<char> open;  // '{' or '[' per level
    for (;;) {
      // A value is expected at pos.
      if (pos >= s_.size()) return Fail(Cut());
      char c = s_[pos];
      if (c == '{' || c == '[') {
        // Tested before the push, so 10000 open containers are accepted and the next one is
        // refused.
        if (open.size() >= kMaxDepth) return Fail("exceeded max depth");
        open.push_back(c);
        pos = SkipSpace(pos + 1);
        if (pos >= s_.size()) return Fail(Cut());
        // An empty container is already a finished value and falls through to the closing loop.
        // Closing is accepted only here and after an item, which is why [1,] fails: after the
        // comma a value must follow.
        if (s_[pos] == (c == '{' ? '}' : ']')) {
          open.pop_back();
          ++pos;
        } else if (c == '{') {
          KST_ASSIGN(pos, Key(pos));
          continue;
        } else {
          continue;
        }
      } else {
        KST_ASSIGN(pos, Scalar(pos));
      }
      // A value ended at pos: close containers or move to the next item.
      for (;;) {
        // Checked before white space is skipped, so the returned end excludes trailing space.
        if (open.empty()) return pos;
        pos = SkipSpace(pos);
        if (pos >= s_.size()) return Fail(Cut());
        char close = open.back() == '{' ? '}' : ']';
        if (s_[pos] == close) {
          open.pop_back();
          ++pos;
          continue;
        }
        if (s_[pos] != ',') {
          return Fail(Invalid(pos, open.back() == '{'
                                       ? "after object key:value pair"
                                       : "after array element"));
        }
        pos = SkipSpace(pos + 1);
        // An object needs a name and colon after the comma; an array goes straight to the next
        // value.
        if (open.back() == '{') {
          KST_ASSIGN(pos, Key(pos));
        }
        break;
      }
    }
  }

  // The end of the string literal at `pos`.
  Result<size_t> String(size_t pos) const {
    if (pos >= s_.size()) return Fail(Cut());
    if (s_[pos] != '"')
      return Fail(Invalid(pos, "looking for beginning of value"));
    for (++pos; pos < s_.size(); ++pos) {
      auto c = static_cast<unsigned char>(s_[pos]);
      if (c == '"') return pos + 1;
      // Control characters must be escaped inside strings. Bytes from 0x80 up pass without a UTF-8
      // check; DecodeString repairs them later.
      if (c < 0x20) return Fail(Invalid(pos, "in string literal"));
      if (c != '\\') continue;
      // Steps onto the escaped character, so an escaped quote is not taken for the end of the
      // string.
      if (++pos >= s_.size()) break;
      char e = s_[pos];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k) {
          if (++pos >= s_.size()) return Fail(Cut());
          if (!IsHex(s_[pos])) {
            return Fail(Invalid(pos, "in \\u hexadecimal character escape"));
          }
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) ==
                 std::string_view::npos) {
        return Fail(Invalid(pos, "in string escape code"));
      }
    }
    return Fail(Cut());
  }

 private:
  Error Cut() const { return Error("unexpected EOF"); }
  Error Invalid(size_t pos, std::string_view context) const {
    return Error(
        fmt::format("invalid character {} {}", Quoted(s_[pos]), context));
  }

  // A member name, its colon and the white space before the value.
  Result<size_t> Key(size_t pos) const {
    // The end of the text is left to String, which reports it as cut off.
    if (pos < s_.size() && s_[pos] != '"') {
      return Fail(Invalid(pos, "looking for beginning of object key string"));
    }
    KST_ASSIGN(pos, String(pos));
    pos = SkipSpace(pos);
    if (pos >= s_.size()) return Fail(Cut());
    if (s_[pos] != ':') return Fail(Invalid(pos, "after object key"));
    return SkipSpace(pos + 1);
  }

  Result<size_t> Scalar(size_t pos) const {
    char c = s_[pos];
    if (c == '"') return String(pos);
    if (c == '-' || IsDigit(c)) return Number(pos);
    // Compares letter by letter so that the error names the first wrong one: "nulx" fails at x,
    // expecting 'l', while "nul" is an unexpected end.
    for (std::string_view word : {"true", "false", "null"}) {
      if (word[0] != c) continue;
      for (size_t k = 1; k < word.size(); ++k) {
        if (pos + k >= s_.size()) return Fail(Cut());
        if (s_[pos + k] != word[k]) {
          return Fail(Invalid(pos + k, fmt::format("in literal {} (expecting "
                                                   "{})",
                                                   word, Quoted(word[k]))));
        }
      }
      return pos + word.size();
    }
    return Fail(Invalid(pos, "looking for beginning of value"));
  }

  Result<size_t> Number(size_t pos) const {
    auto digits = [&](size_t p) {
      while (p < s_.size() && IsDigit(s_[p])) ++p;
      return p;
    };
    if (s_[pos] == '-') ++pos;
    if (pos >= s_.size()) return Fail(Cut());
    if (s_[pos] == '0') {
      // A leading zero ends the integer part. For 01 the number stops after the 0, and the 1 is
      // then refused by the caller: inside an array as a character after an element, at top level
      // as one after the value.
      ++pos;
    } else if (IsDigit(s_[pos])) {
      pos = digits(pos);
    } else {
      return Fail(Invalid(pos, "in numeric literal"));
    }
    if (pos < s_.size() && s_[pos] == '.') {
      if (++pos >= s_.size()) return Fail(Cut());
      if (!IsDigit(s_[pos])) {
        return Fail(Invalid(pos, "after decimal point in numeric literal"));
      }
      pos = digits(pos);
    }
    if (pos < s_.size() && (s_[pos] == 'e' || s_[pos] == 'E')) {
      if (++pos < s_.size() && (s_[pos] == '+' || s_[pos] == '-')) ++pos;
      if (pos >= s_.size()) return Fail(Cut());
      if (!IsDigit(s_[pos])) {
        return Fail(Invalid(pos, "in exponent of numeric literal"));
      }
      pos = digits(pos);
    }
    return pos;
  }

  std::string_view s_;
};

// The exact text of the one value that `text` holds (white space around
// allowed); an empty text is the end of the input.
Result<std::string_view> OneValue(std::string_view text) {
  RawReader reader(text);
  KST_ASSIGN(std::string_view value, reader.Next());
  // A second read has to hit the end of the input. If it finds another value, that value's first
  // character is reported; if it finds something malformed, its own error is passed on. The
  // returned view points into `text`, which must outlive it.
  Result<std::string_view> extra = reader.Next();
  if (extra) {
    return Fail(fmt::format("invalid character {} after top-level value",
                            Quoted(extra->front())));
  }
  if (!Is(extra.error(), kEndOfInput)) return Fail(extra.error());
  return value;
}

uint32_t Hex4(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) {
    v <<= 4;
    if (IsDigit(c)) {
      v |= static_cast<uint32_t>(c - '0');
    } else {
      // Setting bit 0x20 lowers the case, so 'F' and 'f' both give 15. The digits must have been
      // validated before.
      v |= static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    }
  }
  return v;
}


// The text of a validated string literal (quotes included).
std::string DecodeString(std::string_view literal) {
  std::string out;
  std::string_view s = literal.substr(1, literal.size() - 2);
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    // A backslash cannot be the last byte of a validated literal, so the next index exists.
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        uint32_t cp = Hex4(s.substr(i, 4));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' &&
            s[i + 1] == 'u') {
          uint32_t low = Hex4(s.substr(i + 2, 4));
          if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        // An unpaired surrogate stands for no character.
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
        utf8::Append(out, cp);
        break;
      }
      default:
        out += e;  // " \ /
    }
  }
  return ToValidUtf8(out);
}

}  // namespace

Result<std::string_view> RawReader::Next() {
  Scanner scanner(text_);
  size_t start = scanner.SkipSpace(pos_);
  if (start >= text_.size()) {
    pos_ = start;
    return Fail(kEndOfInput);
  }
  // On failure the position does not move, so calling again reports the same error. No separator
  // is required between values: {}{} reads as two.
  KST_ASSIGN(size_t end, scanner.Value(start));
  pos_ = end;
  return text_.substr(start, end - start);
}

std::string_view KindOf(std::string_view value) {
  // Looks at the first character only and validates nothing; whatever matches no other kind counts
  // as a number.
  size_t start = Scanner(value).SkipSpace(0);
  if (start >= value.size()) return "";
  switch (value[start]) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

bool IsNull(std::string_view value) {
  Result<std::string_view> one = OneValue(value);
  return one && *one == "null";
}

Result<RawObject> ReadObject(std::string_view value) {
  KST_ASSIGN(std::string_view text, OneValue(value));
  if (text.front() != '{') {
    return Fail(
        fmt::format("json: cannot unmarshal {} into an object", KindOf(text)));
  }
  Scanner scanner(text);
  RawObject members;
  size_t pos = scanner.SkipSpace(1);
  if (text[pos] == '}') return members;
  for (;;) {
    KST_ASSIGN(size_t name_end, scanner.String(pos));
    std::string name = DecodeString(text.substr(pos, name_end - pos));
    // The inner skip reaches the colon and the outer one the value: in {"a" : 1} the name ends at
    // 4, the colon is at 5 and the value starts at 7.
    size_t start = scanner.SkipSpace(scanner.SkipSpace(name_end) + 1);
    KST_ASSIGN(size_t end, scanner.Value(start));
    // Assignment lets a later duplicate name replace the earlier one. The value keeps its spelling
    // and inner white space, so 1.0 stays "1.0".
    members[std::move(name)] = std::string(text.substr(start, end - start));
    pos = scanner.SkipSpace(end);
    if (text[pos] == '}') return members;
    pos = scanner.SkipSpace(pos + 1);  // the comma
  }
}

Result<std::string> Compact(std::string_view value) {
  KST_ASSIGN(std::string_view text, OneValue(value));
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      if (IsSpace(c)) continue;
      in_string = c == '"';
      out += c;
      continue;
    }
    // Both characters of an escape are copied together; otherwise an escaped quote would end the
    // string early and white space inside it would be dropped.
    if (c == '\\') {
      out += c;
      out += text[++i];
    } else if (c == '"') {
      in_string = false;
      out += c;
    } else if (c == '<' || c == '>' || c == '&') {
      auto u = static_cast<unsigned char>(c);
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EncodeString(std::string_view text) {
  std::string valid = ToValidUtf8(text);
  std::string out = "\"";
  for (size_t i = 0; i < valid.size(); ++i) {
    auto u = static_cast<unsigned char>(valid[i]);
    // The cases with a short escape use continue to go to the next byte; the default breaks out to
    // the tests below the switch.
    switch (u) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (u < 0x20 || u == '<' || u == '>' || u == '&') {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else if (u == 0xE2 && i + 2 < valid.size() && valid[i + 1] == '\x80' &&
               (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
      out += valid[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (valid.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      out += "\\ufffd";
      i += 2;
    } else {
      out += valid[i];
    }
  }
  out += '"';
  return out;
}

Result<std::string> WriteObject(const RawObject& object) {
  std::string out = "{";
  for (const auto& [name, value] : object) {
    // Longer than the opening brace means a member has been written, so a comma is due.
    if (out.size() > 1) out += ',';
    out += EncodeString(name);
    out += ':';
    // Compacting also validates: a stored value that is empty or malformed fails the whole write.
    KST_ASSIGN(std::string compact, Compact(value));
    out += compact;
  }
  out += '}';
  return out;
}

std::string Indent(std::string_view compact, std::string_view indent) {
  std::string out;
  out.reserve(compact.size() * 2);
  size_t depth = 0;
  // Set after an opening bracket and resolved by the next character, so that an empty container
  // stays on one line. With two spaces, {"a":[]} becomes an opening brace, the line "a": []
  // indented once, and a closing brace on its own line.
  bool need_indent = false;
  bool in_string = false;
  auto newline = [&] {
    out += '\n';
    for (size_t k = 0; k < depth; ++k) out += indent;
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        out += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (IsSpace(c)) continue;
    if (need_indent && c != ']' && c != '}') {
      need_indent = false;
      ++depth;
      newline();
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        need_indent = true;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        // Nothing was written since the opening bracket, so the depth was never raised and must
        // not be lowered.
        if (need_indent) {
          need_indent = false;
        } else {
          --depth;
          newline();
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace base::json
