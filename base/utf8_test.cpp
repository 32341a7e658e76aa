/*
 * The tests pin the codec's limits from both sides: Decode against a table of good and malformed
 * bytes, Append by decoding its output again, and the UTF-16 converters against literal strings.
 * The last one checks that the text helpers replace bad bytes in the same way.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace base::utf8 {
namespace {

TEST(Utf8Test, DecodesValidSequencesAndRefusesMalformedOnes) {
  struct Case {
    const char* name;
    std::string text;
    size_t length;  // 0: malformed
    char32_t rune;
  };
  // The malformed rows reach different checks in Decode: E0 80 AF yields 0x2F, under the
  // three-byte minimum, ED A0 80 yields 0xD800, and F4 90 80 80 yields 0x110000, just past the
  // maximum.
  const Case cases[] = {
      {"ascii", "A", 1, U'A'},
      {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
      {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
      {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"highest", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"overlong slash", "\xC0\xAF", 0, 0},
      {"overlong three", "\xE0\x80\xAF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lone continuation", "\x80", 0, 0},
      {"cut off", "\xE2\x82", 0, 0},
      {"bad continuation", "\xE2\x28\xA1", 0, 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t rune = 0;
    EXPECT_EQ(Decode(c.text, 0, rune), c.length) << c.name;
    if (c.length != 0) {
      EXPECT_EQ(rune, c.rune) << c.name;
    }
  }
  char32_t untouched = U'x';
  EXPECT_EQ(Decode("", 0, untouched), 0u);
  EXPECT_EQ(untouched, U'x');
}

TEST(Utf8Test, AppendWritesWhatDecodeReadsAndReplacesNonCharacters) {
  // U+07FF and U+0800 straddle the step from two to three bytes, and U+10000 is the first value
  // that needs four.
  for (char32_t rune :
       {U'\0', U'A', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000',
        U'\U0010FFFF'}) {
    std::string out;
    Append(out, rune);
    char32_t back = 0;
    EXPECT_EQ(Decode(out, 0, back), out.size());
    EXPECT_EQ(back, rune);
  }
  std::string out;
  Append(out, 0xD800);
  Append(out, 0x110000);
  EXPECT_EQ(out, "\uFFFD\uFFFD");
}

TEST(Utf8Test, CountsCodePoints) {
  EXPECT_EQ(Count(""), 0u);
  EXPECT_EQ(Count("abc"), 3u);
  EXPECT_EQ(Count("h\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_TRUE(IsContinuation('\x80'));
  EXPECT_FALSE(IsContinuation('\xC3'));
}

TEST(Utf8Test, ConvertsUtf16BothWaysAndReplacesWhatCannotBeConverted) {
  EXPECT_EQ(FromUtf16(u"h\u00E9\U0001F600"), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf16("h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00E9\U0001F600");
  // 0xD800 is followed by a letter, which must survive, and 0xDC00 has no high half before it. The
  // array has no terminator, so its length is passed.
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(FromUtf16(std::u16string_view(unpaired, 4)), "a\uFFFDb\uFFFD");
  // Each byte that starts no sequence stands for one replacement.
  EXPECT_EQ(ToUtf16("a\xE2\x82z"), u"a\uFFFD\uFFFDz");
}

TEST(Utf8Test, TextFunctionsShareTheCodec) {
  // C0 fails as an overlong lead, then AF fails alone as a continuation, hence two replacements.
  EXPECT_EQ(ToValidUtf8("a\xC0\xAF"), "a\uFFFD\uFFFD");
  EXPECT_EQ(ToLower("\xC3\x89\xFF"), "\xC3\xA9\uFFFD");
}

}  // namespace
}  // namespace base::utf8
