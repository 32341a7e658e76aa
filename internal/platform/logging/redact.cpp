#include "internal/platform/logging/redact.hpp"

#include <re2/re2.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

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
                   ByteOptions()) {}

  RE2 json;        // "key": "value"   -> "key": "***"
  RE2 credential;  // Bearer abcdefgh  -> Bearer ***
};

// Built on first use; a function-local static gives the once-only guard.
const Patterns& CompiledPatterns() {
  static const Patterns* patterns = new Patterns();
  return *patterns;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `word` (lower case) starts at `at`, in any letter case.
bool StartsWithFolded(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[at + i]) != word[i]) return false;
  }
  return true;
}

// Where the patterns can match at all, found in one pass over the text:
// every key and scheme word starts at a word boundary, so only the starts
// of words are looked at. Most lines hold none of them and skip the
// patterns that need one.
struct Candidates {
  size_t first_key = std::string_view::npos;
  size_t first_scheme = std::string_view::npos;
  bool quote = false;
};

// The sensitive keys and the scheme words by their first letter (lower
// case), so a word start is compared only with the words it can begin.
struct WordsByLetter {
  WordsByLetter() {
    for (std::string_view key : kSensitiveKeys)
      keys[Slot(key[0])].push_back(key);
    for (std::string_view scheme : {"bearer", "basic"}) {
      schemes[Slot(scheme[0])].push_back(scheme);
    }
  }
  static size_t Slot(char lower) { return static_cast<size_t>(lower - 'a'); }

  std::array<std::vector<std::string_view>, 26> keys;
  std::array<std::vector<std::string_view>, 26> schemes;
};

bool AnyStartsAt(const std::vector<std::string_view>& words,
                 std::string_view text, size_t at) {
  for (std::string_view word : words) {
    if (StartsWithFolded(text, at, word)) return true;
  }
  return false;
}

Candidates FindCandidates(std::string_view text) {
  static const WordsByLetter* const words = new WordsByLetter();
  constexpr size_t kNone = std::string_view::npos;
  Candidates found;
  found.quote = text.find('"') != std::string_view::npos;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool word = IsWordChar(c);
    const bool starts = word && !in_word;
    in_word = word;
    if (!starts) continue;
    const char lower = LowerAscii(c);
    if (lower < 'a' || lower > 'z') continue;  // keys begin with a letter
    const size_t slot = WordsByLetter::Slot(lower);
    if (found.first_key == kNone && AnyStartsAt(words->keys[slot], text, i)) {
      found.first_key = i;
    }
    if (found.first_scheme == kNone &&
        AnyStartsAt(words->schemes[slot], text, i)) {
      found.first_scheme = i;
    }
    if (found.first_key != kNone && found.first_scheme != kNone) break;
  }
  return found;
}

bool IsBase64Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// "[A-Za-z0-9+/]{24,}={0,2}" becomes "***", by hand: a match is a whole run
// of such characters at least 24 long, with up to two "=" after it, so one
// pass over the runs finds every leftmost match.
void ReplaceBase64Runs(std::string& text) {
  constexpr size_t kMinRun = 24;
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsBase64Char(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsBase64Char(text[end])) ++end;
    if (end - i < kMinRun) {
      i = end;
      continue;
    }
    for (int pad = 0; pad < 2 && end < text.size() && text[end] == '='; ++pad) {
      ++end;
    }
    if (out.empty()) out.reserve(text.size());
    out.append(text, copied, i - copied);
    out.append("***");
    copied = i = end;
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// The end of a key=value match at `at`, or npos. By hand, the pattern
//   (?i:\b(?:key|...))\s*[:=]\s*(?:"(?:(?:[^"\\]|\\.)*|[^"]*)"|\S+)
// with its alternatives tried in order; `at` is the start of a word. `kept`
// receives the length of the key, the separator and the white space around
// it, which stay.
size_t KeyValueMatchEnd(std::string_view text, size_t at, size_t& kept) {
  constexpr size_t kNone = std::string_view::npos;
  const size_t n = text.size();
  for (std::string_view key : kSensitiveKeys) {
    if (!StartsWithFolded(text, at, key)) continue;
    size_t j = at + key.size();
    while (j < n && IsSpace(text[j])) ++j;
    if (j == n || (text[j] != ':' && text[j] != '=')) continue;
    ++j;
    while (j < n && IsSpace(text[j])) ++j;
    if (j == n) continue;
    kept = j - at;
    if (text[j] == '"') {
      // Escaped characters belong to the value ("." takes no line feed)...
      size_t k = j + 1;
      while (k < n && text[k] != '"') {
        if (text[k] != '\\') {
          ++k;
        } else if (k + 1 < n && text[k + 1] != '\n') {
          k += 2;
        } else {
          break;
        }
      }
      if (k < n && text[k] == '"') return k + 1;
      // ...else the value ends at the next quote of any kind...
      size_t quote = text.find('"', j + 1);
      if (quote != kNone) return quote + 1;
      // ...else it is a run of non-white-space like any other.
    } else if (IsSpace(text[j])) {
      continue;
    }
    size_t end = j;
    while (end < n && !IsSpace(text[end])) ++end;
    return end;
  }
  return kNone;
}

// Replaces the value of every key=value match from `from` (a word start or
// the text's start) on by "***".
void ReplaceKeyValues(std::string& text, size_t from) {
  std::string out;
  size_t copied = 0;
  bool in_word = from > 0 && IsWordChar(text[from - 1]);
  for (size_t i = from; i < text.size(); ++i) {
    const bool word = IsWordChar(text[i]);
    const bool starts = word && !in_word;
    in_word = word;
    if (!starts) continue;
    size_t kept = 0;
    size_t end = KeyValueMatchEnd(text, i, kept);
    if (end == std::string_view::npos) continue;
    if (out.empty()) out.reserve(text.size());
    out.append(text, copied, i + kept - copied);
    out.append("***");
    copied = end;
    i = end - 1;
    in_word = end > 0 && IsWordChar(text[end - 1]);
  }
  if (out.empty()) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// Replaces every non-overlapping match from `from` on, left to right, by the
// match's first `keep(match)` characters, `middle` and, when `keep_quote`, a
// final double quote. The text before `from` is still the context of a
// word boundary. Nothing is copied when there is no match; returns whether
// anything was replaced.
template <typename KeepFn>
bool ReplaceMatches(std::string& text, size_t from, const RE2& re, KeepFn keep,
                    std::string_view middle, bool keep_quote = false) {
  re2::StringPiece input(text);
  re2::StringPiece m;
  size_t pos = from;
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
  if (out.empty()) return false;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return true;
}

}  // namespace

// The four steps in their order, each on the result of the one before; a
// step whose pattern cannot match (no key, no scheme word, no quote) is
// skipped, and the others start at the first place they can match. A
// replacement writes only "***" where a value stood, which adds no key or
// scheme word but moves what follows: the places are found again after a
// step that replaced something.
void RedactInPlace(std::string& text) {
  constexpr size_t kNone = std::string_view::npos;
  Candidates c = FindCandidates(text);
  if (c.first_key != kNone || c.first_scheme != kNone) {
    const Patterns& p = CompiledPatterns();
    // A JSON key comes right after its opening quote.
    if (c.first_key != kNone && c.quote &&
        ReplaceMatches(text, c.first_key - (c.first_key > 0 ? 1 : 0), p.json,
                       JsonPrefixLength, "***", true)) {
      c = FindCandidates(text);
    }
    if (c.first_scheme != kNone &&
        ReplaceMatches(text, c.first_scheme, p.credential, SchemeLength,
                       " ***")) {
      c = FindCandidates(text);
    }
    if (c.first_key != kNone) ReplaceKeyValues(text, c.first_key);
  }
  ReplaceBase64Runs(text);
}

std::string Redact(std::string_view text) {
  std::string out(text);
  RedactInPlace(out);
  return out;
}

}  // namespace kestrune::platform::logging
