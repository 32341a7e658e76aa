#include "internal/platform/logging/redact.hpp"

#include <re2/re2.h>

#include <array>
#include <initializer_list>
#include <string>

namespace kestrune::platform::logging {

namespace {

constexpr std::array<std::string_view, 16> kSensitiveKeys = {
    "password",     "passwd",           "pwd",           "secret",    "token",
    "sessionkey",   "sessionsignature", "prelogintoken", "totpcode",  "totp",
    "apikey",       "api_key",          "authorization", "useremail", "email",
    "emailaddress",
};

// The content of a double-quoted string: escaped characters (\" included)
// are part of it, so a value with an escaped quote is redacted whole. When
// no closing quote follows an escaped one (a value ending in a backslash),
// the run up to the first quote is taken instead, so such a value is still
// redacted.
constexpr std::string_view kQuotedContent = R"((?:(?:[^"\\]|\\.)*|[^"]*))";

std::string KeyAlternation() {
  std::string keys;
  for (std::string_view key : kSensitiveKeys) {
    if (!keys.empty()) keys += '|';
    keys += RE2::QuoteMeta(key);
  }
  return "(?i:\\b(?:" + keys + "))";
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The parts of a match that stay are fixed by the pattern's shape, so they
// are measured here instead of asking RE2 for submatches, which costs
// several times the plain search.

// `key\s*[:=]\s*` at the start of a key=value match.
size_t KeyAndSeparatorLength(std::string_view m) {
  size_t i = 0;
  while (i < m.size() && IsWordChar(m[i])) ++i;
  while (i < m.size() && IsSpace(m[i])) ++i;
  if (i < m.size()) ++i;  // ':' or '='
  while (i < m.size() && IsSpace(m[i])) ++i;
  return i;
}

// The scheme word at the start of a credential match.
size_t SchemeLength(std::string_view m) {
  size_t i = 0;
  while (i < m.size() && IsWordChar(m[i])) ++i;
  return i;
}

// `"key"\s*:\s*"` at the start of a JSON match: everything up to and with
// the third double quote (keys hold no quotes).
size_t JsonPrefixLength(std::string_view m) {
  size_t quotes = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '"' && ++quotes == 3) return i + 1;
  }
  return m.size();
}

// Pattern texts are joined with append: GCC 12 warns falsely (-Wrestrict)
// about operator+ chains on strings.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// Byte-wise matching: every pattern is ASCII, and in UTF-8 mode a byte that
// is not valid UTF-8 would end a value early and leak the rest of it.
RE2::Options ByteOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

struct Patterns {
  Patterns()
      : json(Join({"\"", KeyAlternation(), R"("\s*:\s*")", kQuotedContent,
                   "\""}),
             ByteOptions()),
        credential(R"((?i)\b(?:Bearer|Basic)\s+[A-Za-z0-9._~+/=-]{8,})",
                   ByteOptions()),
        key_value(Join({KeyAlternation(), R"(\s*[:=]\s*(?:")", kQuotedContent,
                        R"("|\S+))"}),
                  ByteOptions()),
        base64(R"([A-Za-z0-9+/]{24,}={0,2})", ByteOptions()) {}

  RE2 json;        // "key": "value"   -> "key": "***"
  RE2 credential;  // Bearer abcdefgh  -> Bearer ***
  RE2 key_value;   // key=value        -> key=***
  RE2 base64;      // long runs        -> ***
};

// Built on first use; a function-local static gives the once-only guard.
const Patterns& CompiledPatterns() {
  static const Patterns* patterns = new Patterns();
  return *patterns;
}

// Replaces every non-overlapping match, left to right, by the match's first
// `keep(match)` characters, `middle` and, when `keep_quote`, a final
// double quote. Nothing is copied when there is no match.
template <typename KeepFn>
void ReplaceMatches(std::string& text, const RE2& re, KeepFn keep,
                    std::string_view middle, bool keep_quote = false) {
  re2::StringPiece input(text);
  re2::StringPiece m;
  size_t pos = 0;
  std::string out;
  size_t copied = 0;
  while (pos < input.size() &&
         re.Match(input, pos, input.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = static_cast<size_t>(m.data() - input.data());
    std::string_view match(m.data(), m.size());
    if (out.empty()) out.reserve(text.size());
    out.append(text, copied, start - copied);
    out.append(match.substr(0, keep(match)));
    out.append(middle);
    if (keep_quote) out += '"';
    copied = start + m.size();
    pos = copied;
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

}  // namespace

void RedactInPlace(std::string& text) {
  const Patterns& p = CompiledPatterns();
  ReplaceMatches(text, p.json, JsonPrefixLength, "***", true);
  ReplaceMatches(text, p.credential, SchemeLength, " ***");
  ReplaceMatches(text, p.key_value, KeyAndSeparatorLength, "***");
  ReplaceMatches(
      text, p.base64, [](std::string_view) { return size_t{0}; }, "***");
}

std::string Redact(std::string_view text) {
  std::string out(text);
  RedactInPlace(out);
  return out;
}

}  // namespace kestrune::platform::logging
