/*
 * Pins down how fields are read from parsed documents into C++ variables, and how documents are
 * parsed and dumped. Read and ReadTime look a member up by name, and Decode converts a value
 * directly; a failed conversion is reported through the returned status. The number cases sit on
 * the exact edges of int and int64_t, where a careless cast would wrap or round. The UTF-8 cases
 * cover both directions, since bad bytes can arrive in parsed text and in strings built by the
 * program.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace base::json {
namespace {

TEST(JsonTest, ExactKeyWinsThenCaseInsensitive) {
  // "Name" stands before "name", so a search that took the first match regardless of case would
  // return "upper". "AGE" can be found only by the case-insensitive step.
  Json doc = Json::parse(R"({"Name":"upper","name":"exact","AGE":3})");
  std::string name;
  int age = 0;
  ASSERT_TRUE(Read(doc, "name", name));
  ASSERT_TRUE(Read(doc, "age", age));
  EXPECT_EQ(name, "exact");
  EXPECT_EQ(age, 3);
}

TEST(JsonTest, AbsentAndNullLeaveFieldWrongTypeFails) {
  Json doc = Json::parse(R"({"a":null,"n":"x","f":1.5})");
  // A value set beforehand shows that null and a missing member both succeed without writing,
  // which lets callers fill in defaults first.
  std::string a = "keep";
  ASSERT_TRUE(Read(doc, "a", a));
  ASSERT_TRUE(Read(doc, "missing", a));
  EXPECT_EQ(a, "keep");
  int64_t n = 0;
  EXPECT_FALSE(Read(doc, "n", n));
  EXPECT_FALSE(Read(doc, "f", n)) << "fractions do not fit an integer";
}

TEST(JsonTest, IntegersOutsideTheirRangeFail) {
  // "max" is 2^63-1, "over" is one more, and "huge" is 2^64-1, which a plain cast to int64_t would
  // turn into -1. "big" fits int64_t but exceeds the int limit of 2147483647.
  Json doc =
      Json::parse(R"({"max":9223372036854775807,"over":9223372036854775808,)"
                  R"("huge":18446744073709551615,"big":3000000000,"neg":-5})");
  int64_t wide = 1;
  ASSERT_TRUE(Read(doc, "max", wide));
  EXPECT_EQ(wide, INT64_MAX);
  EXPECT_FALSE(Read(doc, "over", wide));
  EXPECT_FALSE(Read(doc, "huge", wide));
  EXPECT_EQ(wide, INT64_MAX) << "a failed read leaves the field";
  int narrow = 1;
  EXPECT_FALSE(Read(doc, "big", narrow));
  ASSERT_TRUE(Read(doc, "neg", narrow));
  EXPECT_EQ(narrow, -5);
}

TEST(JsonTest, DecodeAndReadShareLimitsAndTexts) {
  struct Case {
    Json value;
    bool fits_int64;
    bool fits_int;
  };
  // Doubles holding whole numbers are accepted within the range. -2^63 is exact as a double and
  // fits, while 2^63 is the first value past the top; INT64_MAX itself rounds up to 2^63 as a
  // double, so a bound compared in doubles has to exclude it. The first entry is written as a
  // subtraction because 9223372036854775808 does not fit a long long literal.
  const Case cases[] = {
      {Json(-9223372036854775807LL - 1), true, false},
      {Json(-9223372036854775808.0), true, false},
      {Json(9223372036854775808.0), false, false},
      {Json(2147483647.0), true, true},
      {Json(2147483648.0), true, false},
      {Json(-2147483648.0), true, true},
      {Json(1e300), false, false},
      {Json(3.5), false, false},
  };
  for (const Case& c : cases) {
    int64_t wide = 0;
    int narrow = 0;
    EXPECT_EQ(bool(Decode(c.value, "argument 1", wide)), c.fits_int64)
        << c.value.dump();
    EXPECT_EQ(bool(Decode(c.value, "argument 1", narrow)), c.fits_int)
        << c.value.dump();
    EXPECT_EQ(bool(Read(Json{{"n", c.value}}, "n", wide)), c.fits_int64)
        << c.value.dump();
  }
  std::string text;
  // The text given by the caller names the place in the message; Read puts "field" and the member
  // name there instead.
  Status wrong = Decode(Json(5), "argument 2", text);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(),
            "json: cannot unmarshal number into argument 2 of type string");
  std::vector<std::string> tags;
  // One wrong element fails the whole list, and the message names the field and the element type,
  // not the position.
  wrong = Read(Json{{"tags", Json::array({"a", 1})}}, "tags", tags);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(),
            "json: cannot unmarshal number into field tags of type string");
}

TEST(JsonTest, ReadTimeLeavesAnAbsentOrEmptyTimeAndRefusesBadText) {
  // A real date instead of a zero time, so that a reset would be told apart from a field left
  // alone.
  const Time kept = ParseRFC3339("2020-01-01T00:00:00Z").value();
  Json doc = Json::parse(
      R"({"empty":"","null":null,"at":"2024-05-01T10:00:00.5Z","bad":"yesterday","num":3})");
  for (std::string_view key : {"absent", "empty", "null"}) {
    Time t = kept;
    EXPECT_TRUE(ReadTime(doc, key, t)) << key;
    EXPECT_EQ(t, kept) << key;
  }
  Time t = kept;
  ASSERT_TRUE(ReadTime(doc, "at", t));
  EXPECT_EQ(FormatRFC3339Nano(t), "2024-05-01T10:00:00.5Z");
  // Only empty text counts as no time; other text must parse, and a number is refused.
  EXPECT_FALSE(ReadTime(doc, "bad", t));
  EXPECT_FALSE(ReadTime(doc, "num", t));
}

TEST(JsonTest, ParseReplacesInvalidUtf8InStrings) {
  auto doc = Parse("{\"name\":\"caf\xe9\"}");
  ASSERT_TRUE(doc);
  std::string name;
  ASSERT_TRUE(Read(*doc, "name", name));
  EXPECT_EQ(name, "caf\xEF\xBF\xBD");
  // The replacement covers string contents only, so a stray byte after the document still fails.
  EXPECT_FALSE(Parse("{\"a\":1}\xff")) << "outside a string it stays an error";
}

TEST(JsonTest, DumpReplacesInvalidUtf8) {
  Json doc = std::string("bad\xff");
  EXPECT_EQ(Dump(doc), "\"bad\xEF\xBF\xBD\"");
  EXPECT_FALSE(Parse("{bad"));
}

TEST(JsonTest, OrderedDumpKeepsMemberOrder) {
  OrderedJson doc = OrderedJson::object();
  // Inserted against the alphabet, so a sorting container would put "a" first and fail the
  // comparison.
  doc["b"] = 1;
  doc["a"] = std::string("x\xff");
  EXPECT_EQ(Dump(doc), "{\"b\":1,\"a\":\"x\xEF\xBF\xBD\"}");
  EXPECT_EQ(Dump(std::string("t")), "\"t\"");
}

}  // namespace
}  // namespace base::json
