/*
 * Checks the text helpers against fixed inputs and expected results, mostly as tables, with no
 * state shared between tests. Many inputs are spelled as raw bytes so that a case states exactly
 * which UTF-8 sequence it feeds in. The helpers treat invalid UTF-8 differently, and the cases pin
 * that down: Quote shows the byte, TrimSpace leaves it, ToLower and ToValidUtf8 put U+FFFD in its
 * place.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono_literals;

// From one second up, lower units are printed even when zero (2m0s, 1h0m0s). Below that a single
// unit with a fraction is used, so 850200us reads 850.2ms.
TEST(TextTest, DurationMatchesGo) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {500ns, "500ns"},
      {12500ns, "12.5µs"},
      {850200us, "850.2ms"},
      {250ms, "250ms"},
      {1500ms, "1.5s"},
      {2min + 3250ms, "2m3.25s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {1h + 30s, "1h0m30s"},
      {1ns + 1s, "1.000000001s"},
      {-1500ms, "-1.5s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

TEST(TextTest, QuoteMatchesGo) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("line\nnext\t\x01"), "\"line\\nnext\\t\\x01\"");
  EXPECT_EQ(Quote("grüße"), "\"grüße\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\xe2\x80\xa8"), "\"\\u2028\"");
  // Invisible and direction-changing characters are shown, not hidden.
  EXPECT_EQ(Quote("a\xc2\xa0"
                  "b"),
            "\"a\\u00a0b\"");
  EXPECT_EQ(Quote("evil\xe2\x80\xaetxt.exe"), "\"evil\\u202etxt.exe\"");
  EXPECT_EQ(Quote("zero\xe2\x80\x8bwidth"), "\"zero\\u200bwidth\"");
  // U+FFFE is well-formed UTF-8 but a noncharacter, so it is escaped as well.
  EXPECT_EQ(Quote("\xef\xbf\xbe"), "\"\\ufffe\"");
  EXPECT_EQ(Quote("\xf0\x9f\x98\x80 \xe4\xb8\xad"),
            "\"\xf0\x9f\x98\x80 \xe4\xb8\xad\"");
}

TEST(TextTest, Rfc3339RoundTrip) {
  struct Case {
    const char* in;
    const char* nano;
  } cases[] = {
      {"2026-12-27T07:05:09Z", "2026-12-27T07:05:09Z"},
      {"2026-12-27T07:05:09.500Z", "2026-12-27T07:05:09.5Z"},
      {"2026-12-27T07:05:09.123456789Z", "2026-12-27T07:05:09.123456789Z"},
      {"2026-12-27T08:05:09.1+01:00", "2026-12-27T07:05:09.1Z"},
      {"1999-12-31T23:59:59-00:30", "2000-01-01T00:29:59Z"},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.in);
    // Stops the test here on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(FormatRFC3339Nano(*t), c.nano) << c.in;
  }
  // The fraction is cut off, not rounded: 9.9 seconds stay 09.
  EXPECT_EQ(FormatRFC3339(*ParseRFC3339("2026-12-27T07:05:09.9Z")),
            "2026-12-27T07:05:09Z");
  // Outside the clock's span (years 1677 to 2262) a time saturates.
  EXPECT_EQ(*ParseRFC3339("0001-01-01T00:00:00Z"), Time::min());
  EXPECT_EQ(*ParseRFC3339("9999-12-31T23:59:59Z"), Time::max());
  // Times before 1970 are negative counts and must still order below the epoch, which Time{} is.
  EXPECT_LT(*ParseRFC3339("1700-01-01T00:00:00Z"), Time{});
  // 2026 is not a leap year, so February 29 must fail; second 60 and an offset of 24 hours lie
  // just past their ranges.
  for (const char* bad :
       {"", "2026-12-27", "2026-13-01T00:00:00Z", "2026-12-27T07:05:09",
        "2026-12-27T07:05:09.Z", "2026-12-27T07:05:09Zjunk",
        "2026-12-27T07:05:60Z", "2026-02-29T00:00:00Z",
        "2026-12-27T07:05:09+24:00"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(TextTest, TrimSpaceTrimsUnicodeWhiteSpaceLikeGo) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xc2\xa0name\xe3\x80\x80", "name"},  // U+00A0, U+3000
      {"\xe2\x80\x82x\xe2\x80\xa9", "x"},    // U+2002, U+2029
      {"caf\xc3\xa9", "caf\xc3\xa9"},        // é is not space
      {"\xa0x\xa0", "\xa0x\xa0"},            // stray bytes stay
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},    // zero-width space
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(TextTest, CollapseSpaceJoinsWordsWithSingleBlanks) {
  EXPECT_EQ(CollapseSpace(""), "");
  EXPECT_EQ(CollapseSpace(" \t\n "), "");
  // The literal is split because "caf" consists of hex digits and would otherwise extend the \xa0
  // escape.
  EXPECT_EQ(CollapseSpace("  a\n\n b\xc2\xa0\xc2\xa0"
                          "caf\xc3\xa9 "),
            "a b caf\xc3\xa9");
}

TEST(TextTest, HiddenControlsAreControlsSeparatorsAndDirectionOverrides) {
  // The explicit length 3 keeps the zero byte inside the string. A tab counts as hidden here,
  // although EscapeControls lets it stand.
  for (const std::string& hidden :
       {std::string("a\nb"), std::string("a\tb"), std::string("\x1b[2J"),
        std::string("a\0b", 3), std::string("a\x7f"), std::string("a\u0085b"),
        std::string("a\u009fb"), std::string("a\u2028b"),
        std::string("cod\u202eexe.png"), std::string("\u202ax"),
        std::string("\u2066x\u2069")}) {
    EXPECT_TRUE(HasHiddenControls(hidden)) << Quote(hidden);
  }
  // Right-to-left letters, the zero-width joiner U+200D and a stray byte are all outside the
  // refused set.
  for (const std::string& shown :
       {std::string(""), std::string("Farm 2"), std::string("\u00c9t\u00e9"),
        std::string("\u0441\u0431\u043e\u0440\u043a\u0430"),
        std::string("\u05e9\u05dc\u05d5\u05dd"), std::string("a\u200db"),
        std::string("bad \xff byte")}) {
    EXPECT_FALSE(HasHiddenControls(shown)) << Quote(shown);
  }
}

TEST(TextTest, ToLowerMapsEveryCharacterLikeGo) {
  EXPECT_EQ(ToLower("ABC def"), "abc def");
  // The mapping ignores position: a sigma at the end of a word becomes the ordinary small sigma,
  // not the final form.
  EXPECT_EQ(ToLower("\xC3\x84pfel \xCE\xA3\xCE\xA3"),
            "\xC3\xA4pfel \xCF\x83\xCF\x83");
  EXPECT_EQ(ToLower("\xE2\x84\xAA"), "k");  // the Kelvin sign
  EXPECT_EQ(ToLower("a\xFF"
                    "B"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TextTest, EqualFoldUsesSimpleCaseFolding) {
  // The long s takes two bytes and "s" one, so differing byte lengths do not rule out equality.
  EXPECT_TRUE(EqualFold("\xC5\xBFtringsettings", "stringSettings"));  // ſ
  EXPECT_TRUE(EqualFold("\xE2\x84\xAA", "k"));  // Kelvin sign
  EXPECT_TRUE(EqualFold("ABC", "abc"));
  EXPECT_FALSE(EqualFold("stringsetting", "stringsettings"));
  EXPECT_EQ(FoldCase("Stra\xC3\x9F" "E"), "stra\xC3\x9F" "e")
      << "simple folding keeps \xC3\x9F one character";
}

TEST(TextTest, ValidUtf8ReplacesBadBytes) {
  EXPECT_EQ(ToValidUtf8("ok\xffok"), "ok\xEF\xBF\xBDok");
  EXPECT_EQ(ToValidUtf8("é"), "é");
}

// \33 is octal for the escape character 0x1b. The two bytes of "ü" are not controls and pass
// unchanged.
TEST(EscapeControlsTest, WritesControlCharactersAsTheLinesDo) {
  EXPECT_EQ(EscapeControls("a\r\nb\tc\33[2J\x7f\x01 ü"),
            "a\\r\\nb\tc\\x1b[2J\\x7f\\x01 ü");
  EXPECT_EQ(EscapeControls(""), "");
  EXPECT_EQ(EscapeControls("plain text"), "plain text");
}

}  // namespace
}  // namespace base
