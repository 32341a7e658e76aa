/*
 * Both converters are built on the single-rune pair: FromUtf16 joins surrogate pairs and hands
 * each value to Append, while ToUtf16 walks the bytes with Decode and splits large values again.
 * Decode only reports failure, so its caller picks the replacement and the step; Append
 * substitutes by itself.
 */
#include "base/utf8.hpp"

namespace base::utf8 {
namespace {

constexpr bool IsSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

}  // namespace

size_t Decode(std::string_view text, size_t pos, char32_t& rune) {
  if (pos >= text.size()) return 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    rune = lead;
    return 1;
  }
  size_t len;
  char32_t r;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    len = 2, r = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, r = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, r = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Subtracting is exact because `pos` is below the size here; this keeps the loop's reads inside
  // `text`.
  if (text.size() - pos < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!IsContinuation(text[pos + k])) return 0;
    r = (r << 6) | (byte(pos + k) & 0x3F);
  }
  // `min` catches overlong forms: C0 AF yields 0x2F, below the 0x80 that two bytes must reach.
  if (r < min || r > kMaxRune || IsSurrogate(r)) return 0;
  rune = r;
  return len;
}

void Append(std::string& out, char32_t rune) {
  if (rune > kMaxRune || IsSurrogate(rune)) rune = kReplacement;
  auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (rune < 0x80) {
    put(rune);
  } else if (rune < 0x800) {
    put(0xC0 | (rune >> 6));
    put(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    put(0xE0 | (rune >> 12));
    put(0x80 | ((rune >> 6) & 0x3F));
    put(0x80 | (rune & 0x3F));
  } else {
    put(0xF0 | (rune >> 18));
    put(0x80 | ((rune >> 12) & 0x3F));
    put(0x80 | ((rune >> 6) & 0x3F));
    put(0x80 | (rune & 0x3F));
  }
}

size_t Count(std::string_view text) {
  size_t count = 0;
  // A stray continuation byte adds nothing, so malformed text can count fewer than ToUtf16
  // produces.
  for (char c : text) count += !IsContinuation(c);
  return count;
}

std::string FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t r = units[i];
    const bool high = r >= 0xD800 && r <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      r = 0x10000 + ((r - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    Append(out, r);  // an unpaired surrogate becomes U+FFFD
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r = kReplacement;
    const size_t len = Decode(text, i, r);
    // On failure `r` still holds the replacement; stepping one byte keeps the loop moving and
    // retries at the next byte.
    i += len == 0 ? 1 : len;
    if (r >= 0x10000) {
      r -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (r >> 10));
      out += static_cast<char16_t>(0xDC00 + (r & 0x3FF));
    } else {
      out += static_cast<char16_t>(r);
    }
  }
  return out;
}

}  // namespace base::utf8
