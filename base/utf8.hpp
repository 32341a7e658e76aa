// The one UTF-8 codec of the tree: decoding and encoding single code
// points, counting them, and converting to and from UTF-16. Malformed input
// never fails: each byte that starts no valid sequence (overlong forms,
// surrogates, values above U+10FFFF, cut-off sequences) stands for one
// U+FFFD, and unpaired UTF-16 surrogates do the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

// A byte that continues a sequence rather than starting one.
constexpr bool IsContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes the sequence that starts at `text[pos]` into `rune`: its length
// in bytes, or 0 (and `rune` untouched) when it is malformed or `pos` is at
// the end.
size_t Decode(std::string_view text, size_t pos, char32_t& rune);

// Appends the encoding of `rune`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void Append(std::string& out, char32_t rune);

// The number of code points, counting the bytes that start one; for valid
// text the number of characters a decoder would read.
size_t Count(std::string_view text);

// UTF-16 code units as UTF-8.
std::string FromUtf16(std::u16string_view units);
// UTF-8 as UTF-16 code units.
std::u16string ToUtf16(std::string_view text);

}  // namespace base::utf8
