/*
 * Formats, parses, escapes and compares text, with durations and times as the other main subject.
 * The functions that work on characters walk the input through the UTF-8 decoder, where a length
 * of 0 marks an invalid byte, and then step over that single byte so that the loop always
 * advances. Case mapping and comparison take a bytewise path for pure ASCII and use ICU otherwise.
 * The functions share no state, and those that return a string_view point into their argument.
 */
#include "base/text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <iterator>

#include "base/utf8.hpp"

namespace base {

namespace {

// Writes v's fraction of `prec` digits into the buffer ending at `end`,
// dropping trailing zeros (and the point when nothing is left), as Go's
// time.Duration.String does. Returns the new start and the integer part.
char* WriteFraction(char* end, uint64_t v, int prec, uint64_t* rest) {
  // Digits come lowest first, so nothing is written until the first one that is not zero. With v =
  // 1500 and prec = 3 the two zeros are skipped, "5" and the point are written, and 1 is left as
  // the integer part.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) *--end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) *--end = '.';
  *rest = v;
  return end;
}

// Writes backwards from `end` and returns the new start. Zero needs its own branch because the
// loop would write no digit for it.
char* WriteInt(char* end, uint64_t v) {
  if (v == 0) {
    *--end = '0';
    return end;
  }
  while (v > 0) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return end;
}

}  // namespace

// Builds the text from right to left, unit first, so no length has to be known beforehand. The
// longest result, for the smallest int64_t, has 25 characters and fits the buffer.
std::string FormatDuration(Duration d) {
  std::array<char, 40> buf;
  char* end = buf.data() + buf.size();
  char* w = end;
  int64_t n = d.count();
  bool neg = n < 0;
  // Negated as an unsigned number, because the smallest int64_t has no positive counterpart and
  // negating it directly would overflow.
  uint64_t u = neg ? (~static_cast<uint64_t>(n) + 1) : static_cast<uint64_t>(n);
  // Below one second a single smaller unit is used, and prec is the number of decimal digits
  // between it and a nanosecond. 2500 ns takes the microsecond branch with prec 3 and gives
  // "2.5µs".
  if (u < 1'000'000'000ULL) {
    if (u == 0) return "0s";
    int prec = 0;
    *--w = 's';
    if (u < 1'000ULL) {
      *--w = 'n';
    } else if (u < 1'000'000ULL) {
      prec = 3;
      const char* micro = "µ";  // two bytes in UTF-8
      *--w = micro[1];
      *--w = micro[0];
    } else {
      prec = 6;
      *--w = 'm';
    }
    w = WriteFraction(w, u, prec, &u);
    w = WriteInt(w, u);
  } else {
    *--w = 's';
    w = WriteFraction(w, u, 9, &u);
    // Minutes and hours appear once they are reached, and lower units are then kept even when
    // zero: 3600 s writes "0s", leaves 60 minutes, writes "0m" and then "1h", giving "1h0m0s".
    w = WriteInt(w, u % 60);
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      w = WriteInt(w, u % 60);
      u /= 60;
      if (u > 0) {
        *--w = 'h';
        w = WriteInt(w, u);
      }
    }
  }
  if (neg) *--w = '-';
  return std::string(w, end);
}

namespace {

// Returns the length in bytes, or 0 when no valid sequence starts at `i`; callers must then
// advance by one themselves.
int DecodeRune(std::string_view s, size_t i, char32_t* out) {
  return static_cast<int>(utf8::Decode(s, i, *out));
}

// Unicode space separators other than the ASCII blank (category Zs).
bool IsNonAsciiSpace(char32_t r) {
  return r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

// Invisible format characters (category Cf), among them the bidirectional
// overrides that could make a quoted text read differently from its bytes.
bool IsFormatRune(char32_t r) {
  return r == 0xAD || (r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD ||
         r == 0x70F || r == 0x180E || (r >= 0x200B && r <= 0x200F) ||
         (r >= 0x202A && r <= 0x202E) || (r >= 0x2060 && r <= 0x2064) ||
         (r >= 0x2066 && r <= 0x206F) || r == 0xFEFF ||
         (r >= 0xFFF9 && r <= 0xFFFB) || r == 0xE0001 ||
         (r >= 0xE0020 && r <= 0xE007F);
}

// Close to Go's strconv.IsPrint: letters, marks, numbers, punctuation,
// symbols and the ASCII blank. Unassigned code points are not told apart.
bool IsPrintRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;       // C1 controls
  if (r == 0x2028 || r == 0x2029) return false;  // line and paragraph
  if (IsNonAsciiSpace(r) || IsFormatRune(r)) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xF0000) return false;                // private-use planes
  // Matches the last two code points of a plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE) return false;      // noncharacters
  return true;
}

}  // namespace

// Returns the text as a double-quoted literal in which everything unprintable is visible as an
// escape. Printable characters beyond ASCII keep their own bytes.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    char32_t r;
    int len = DecodeRune(text, i, &r);
    // An invalid byte is shown by its own value, so 0xff becomes \xff and is not confused with a
    // real U+FFFD in the text.
    if (len == 0) {
      auto c = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrintRune(r)) {
      out.append(text.substr(i, len));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x80) {
            out += "\\x";
            out += kHex[r >> 4];
            out += kHex[r & 15];
          } else if (r < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<uint32_t>(r));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<uint32_t>(r));
          }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Printable runs are copied whole; only the control characters between them
// are looked at one by one.
void AppendEscapedControls(std::string& out, std::string_view text) {
  const auto needs_escape = [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast lets UTF-8 sequences through untouched.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  };
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && !needs_escape(text[run])) ++run;
    out.append(text, i, run - i);
    if (run == text.size()) return;
    const char c = text[run];
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // A tab is copied as it is, the one control character that is not escaped.
      case '\t':
        out += c;
        break;
      default:
        fmt::format_to(std::back_inserter(out), "\\x{:02x}",
                       static_cast<unsigned char>(c));
    }
    i = run + 1;
  }
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedControls(out, text);
  return out;
}

// Replaces each invalid byte separately, so two bad bytes in a row give two U+FFFD and the result
// can be longer than the input. Valid text is returned unchanged.
std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r;
    int len = DecodeRune(text, i, &r);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

namespace {

std::string FormatUtc(Time t, bool with_fraction) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is not negative before 1970: one nanosecond
  // before the epoch is 23:59:59.999999999 on 1969-12-31.
  auto days = floor<std::chrono::days>(t);
  year_month_day ymd{days};
  auto in_day = t - days;
  auto secs = duration_cast<seconds>(in_day);
  int64_t nanos = (in_day - secs).count();
  hh_mm_ss<seconds> hms{secs};
  std::string out = fmt::format(
      "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
      hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (with_fraction && nanos > 0) {
    // Padded to nine digits before the zeros are cut, since leading zeros carry the scale: 5000000
    // ns becomes "005000000" and then ".005".
    std::string frac = fmt::format("{:09d}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

// Takes exactly `count` digits. On failure `out` is not written and `i` may already have moved, so
// callers have to give up at the first false.
bool ReadDigits(std::string_view s, size_t& i, int count, int* out) {
  int v = 0;
  for (int k = 0; k < count; ++k) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  *out = v;
  return true;
}

bool Expect(std::string_view s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

std::string FormatRFC3339Nano(Time t) { return FormatUtc(t, true); }
std::string FormatRFC3339(Time t) { return FormatUtc(t, false); }

// Reads the text strictly from left to right and returns the instant in UTC. Lower-case "t" and
// "z" and a comma before the fraction are accepted too.
Result<Time> ParseRFC3339(std::string_view text) {
  using namespace std::chrono;
  auto fail = [&] {
    return Fail(fmt::format("parsing time {}: not RFC 3339", Quote(text)));
  };
  size_t i = 0;
  int year, month, day, hour, minute, second;
  if (!ReadDigits(text, i, 4, &year) || !Expect(text, i, '-') ||
      !ReadDigits(text, i, 2, &month) || !Expect(text, i, '-') ||
      !ReadDigits(text, i, 2, &day)) {
    return fail();
  }
  if (i >= text.size() || (text[i] != 'T' && text[i] != 't')) return fail();
  ++i;
  if (!ReadDigits(text, i, 2, &hour) || !Expect(text, i, ':') ||
      !ReadDigits(text, i, 2, &minute) || !Expect(text, i, ':') ||
      !ReadDigits(text, i, 2, &second)) {
    return fail();
  }
  int64_t nanos = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits after the ninth are read but dropped, which truncates to the nanosecond and keeps
      // `nanos` from overflowing.
      if (digits < 9) {
        nanos = nanos * 10 + (text[i] - '0');
      }
      ++digits;
      ++i;
    }
    if (digits == 0) return fail();
    // Scales a short fraction up: ".5" gives 5 and one digit, and eight multiplications make it
    // 500000000.
    for (int k = digits; k < 9; ++k) nanos *= 10;
  }
  int offset_minutes = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int sign = text[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!ReadDigits(text, i, 2, &oh) || !Expect(text, i, ':') ||
        !ReadDigits(text, i, 2, &om) || oh > 23 || om > 59) {
      return fail();
    }
    // Minutes ahead of UTC, subtracted below: 12:00+02:00 becomes 10:00 UTC.
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return fail();
  }
  if (i != text.size()) return fail();
  year_month_day ymd{std::chrono::year(year),
                     std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  // The digit counts alone would let 2023-02-30 through; ok() checks the day against month and
  // year. Second 60 is refused, so leap seconds do not parse.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return fail();
  // In whole seconds first: the nanosecond clock spans only the years 1677
  // to 2262, and a stored zero time ("0001-01-01T00:00:00Z") lies far
  // outside. Beyond the span the time saturates instead of overflowing.
  const sys_seconds at = sys_days(ymd) + hours(hour) + minutes(minute) +
                         seconds(second) - minutes(offset_minutes);
  constexpr auto kEarliest = floor<seconds>(Time::min().time_since_epoch());
  constexpr auto kLatest = floor<seconds>(Time::max().time_since_epoch());
  // Equality saturates as well. The floored earliest second begins before Time::min(), and in the
  // latest second the added nanoseconds could pass Time::max().
  if (at.time_since_epoch() <= kEarliest) return Time::min();
  if (at.time_since_epoch() >= kLatest) return Time::max();
  return time_point_cast<Duration>(at) + nanoseconds(nanos);
}

Time Now() {
  return std::chrono::time_point_cast<Duration>(
      std::chrono::system_clock::now());
}

// Changes only the bytes A to Z, so UTF-8 sequences and invalid bytes stay as they are.
std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// Maps every character through `map`; each byte of invalid UTF-8 becomes
// U+FFFD.
template <typename Map>
std::string MapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r = utf8::kReplacement;
    const size_t len = utf8::Decode(text, i, r);
    i += len == 0 ? 1 : len;
    // Maps one character to one character, but the number of bytes may change, so the result is
    // built anew and not written in place.
    utf8::Append(out, len == 0 ? r
                               : static_cast<char32_t>(
                                     map(static_cast<UChar32>(r))));
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string ToLower(std::string_view text) {
  if (IsAscii(text)) return ToLowerAscii(text);
  return MapRunes(text, [](UChar32 c) { return u_tolower(c); });
}

// For comparing, not for showing. The simple folding of ICU is used, which keeps one character as
// one: "ß" stays "ß" and does not match "ss".
std::string FoldCase(std::string_view text) {
  if (IsAscii(text)) return ToLowerAscii(text);
  return MapRunes(text,
                  [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Both sides must be ASCII for the short path, because a character outside it can fold into it:
  // the Kelvin sign U+212A equals "k".
  if (IsAscii(a) && IsAscii(b)) return EqualFoldAscii(a, b);
  return FoldCase(a) == FoldCase(b);
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // Unequal lengths can be refused at once, since ASCII folding never changes the number of bytes.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// The length of the white-space rune (Unicode White_Space, as Go's
// unicode.IsSpace) at the start of `text`, or 0.
size_t LeadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  char32_t r;
  int len = DecodeRune(text, 0, &r);
  // A length of 0 is an invalid byte and 1 is an ASCII character, whose blanks were handled above.
  if (len <= 1) return 0;
  bool space = r == 0x85 || r == 0xA0 || r == 0x1680 ||
               (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
               r == 0x202F || r == 0x205F || r == 0x3000;
  return space ? static_cast<size_t>(len) : 0;
}

// The same for the rune that ends `text`.
size_t TrailingSpace(std::string_view text) {
  size_t start = text.size();
  // A UTF-8 sequence is at most four bytes; step back over continuations.
  for (int k = 0; k < 4 && start > 0; ++k) {
    --start;
    if (!utf8::IsContinuation(text[start])) break;
  }
  std::string_view last = text.substr(start);
  size_t len = LeadingSpace(last);
  // The space must fill the whole tail. For a blank followed by a stray 0x80 the tail has two
  // bytes but the blank only one, so nothing is trimmed.
  return len == last.size() ? len : 0;
}

}  // namespace

// The result points into the caller's text and is valid only as long as that is. Text of white
// space alone gives an empty view.
std::string_view TrimSpace(std::string_view text) {
  while (size_t n = LeadingSpace(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpace(text)) text.remove_suffix(n);
  return text;
}

// Turns each run of white space into one blank and drops it at both ends: " a \t b " becomes "a
// b".
std::string CollapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  while (!text.empty()) {
    if (size_t n = LeadingSpace(text)) {
      // The blank is only remembered here and written before the next character, so a run at the
      // start or the end leaves none.
      pending_blank = !out.empty();
      text.remove_prefix(n);
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out += text.front();
    // Moving by single bytes is enough: a continuation byte does not decode on its own and so is
    // never taken for a space.
    text.remove_prefix(1);
  }
  return out;
}

// True when the text holds a control character, a line or paragraph separator, or a bidirectional
// embedding, override or isolate. Tabs and line breaks count too, so it suits text meant for a
// single line.
bool HasHiddenControls(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t rune = utf8::kReplacement;
    size_t n = utf8::Decode(text, pos, rune);
    pos += n == 0 ? 1 : n;
    if (rune < 0x20 || (rune >= 0x7F && rune <= 0x9F) || rune == 0x2028 ||
        rune == 0x2029 || (rune >= 0x202A && rune <= 0x202E) ||
        (rune >= 0x2066 && rune <= 0x2069)) {
      return true;
    }
  }
  return false;
}

}  // namespace base
