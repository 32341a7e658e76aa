/*
 * Checks that JSON values pass through the raw layer as text: objects are split into members,
 * written back compact and laid out again, without number texts being parsed. The cases follow one
 * path, ReadObject to WriteObject to Indent, and then probe the streaming reader, the string
 * encoder and the failure texts. The inputs are chosen so that a round trip through a parsed
 * number or a lenient parser would show up as a changed text.
 */
#include "base/json_raw.hpp"

#include <gtest/gtest.h>

namespace base::json {
namespace {

TEST(RawJsonTest, ValuesKeepTheirTextWhileLayoutIsRedone) {
  // 1e400 is beyond a double and 12345678901234567890 beyond int64_t, so both survive only when
  // copied as text.
  auto object = ReadObject(
      " {\"b\": [1.50, 1e400, 12345678901234567890],\n\"a\" : {\"z\":1, \"y\":"
      " \"\\u00e9<\"}, \"c\": {}, \"d\": []} ");
  ASSERT_TRUE(object) << object.error().Text();
  // The blanks inside the array are still there: reading copies the value as it stands, and white
  // space goes only when it is written.
  EXPECT_EQ(object->at("b"), "[1.50, 1e400, 12345678901234567890]");
  auto compact = WriteObject(*object);
  ASSERT_TRUE(compact);
  EXPECT_EQ(*compact, R"({"a":{"z":1,"y":"\u00e9\u003c"},"b":[1.50,1e400,)"
                      R"(12345678901234567890],"c":{},"d":[]})");
  EXPECT_EQ(
      Indent(*compact),
      "{\n  \"a\": {\n    \"z\": 1,\n    \"y\": \"\\u00e9\\u003c\"\n  },\n"
      "  \"b\": [\n    1.50,\n    1e400,\n    12345678901234567890\n  ],\n"
      "  \"c\": {},\n  \"d\": []\n}");
}

TEST(RawJsonTest, NamesDecodeAsTextAndTheLastDuplicateWins) {
  auto object = ReadObject(
      "{\"k\":1,\"k\":2,\"caf\xe9\":3,\"\\ud800x\":4,\"\\ud83d\\ude00\":5}");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("k"), "2");
  EXPECT_EQ(object->at("caf\xEF\xBF\xBD"), "3");
  EXPECT_EQ(object->at("\xEF\xBF\xBDx"), "4");
  EXPECT_EQ(object->at("\xF0\x9F\x98\x80"), "5");
  auto compact = WriteObject(*object);
  ASSERT_TRUE(compact);
  // The first bytes are 0x63, 0x6B, 0xEF and 0xF0, which fixes this order. U+FFFD is written as an
  // escape, the valid U+1F600 as its raw bytes.
  EXPECT_EQ(*compact,
            "{\"caf\\ufffd\":3,\"k\":2,\"\\ufffdx\":4,\"\xF0\x9F\x98\x80\":5}")
      << "sorted by the bytes of the decoded names";
}

TEST(RawJsonTest, EncodeStringEscapesLikeTheCommonEncoder) {
  EXPECT_EQ(EncodeString("a<b>&\"\\\n\t\b\f\x01\xE2\x80\xA8\xE2\x80\xA9\xff"),
            R"("a\u003cb\u003e\u0026\"\\\n\t\b\f\u0001\u2028\u2029\ufffd")");
}

TEST(RawJsonTest, ReaderYieldsValuesThenEndOfInput) {
  RawReader reader(" {\"a\":1} [2] ");
  EXPECT_EQ(*reader.Next(), "{\"a\":1}");
  EXPECT_EQ(*reader.Next(), "[2]");
  auto end = reader.Next();
  ASSERT_FALSE(end);
  // Compared as a sentinel, so a caller can tell a finished stream from a value cut short, which
  // is "unexpected EOF".
  EXPECT_TRUE(Is(end.error(), kEndOfInput));
  EXPECT_TRUE(Is(RawReader("  ").Next().error(), kEndOfInput));
}

TEST(RawJsonTest, MalformedTextFails) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // In "[01]" the 0 is already a complete number, so the 1 is reported where a comma or bracket
  // was due.
  for (const Case& c : std::initializer_list<Case>{
           {"{\"a\":", "unexpected EOF"},
           {"{\"a\" 1}", "invalid character '1' after object key"},
           {"{a:1}",
            "invalid character 'a' looking for beginning of object key "
            "string"},
           {"[01]", "invalid character '1' after array element"},
           {"[1,]", "invalid character ']' looking for beginning of value"},
           {"\"\\x\"", "invalid character 'x' in string escape code"},
           {"nul", "unexpected EOF"},
           {"[1.]",
            "invalid character ']' after decimal point in numeric "
            "literal"},
       }) {
    auto value = RawReader(c.text).Next();
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().Text(), c.error) << c.text;
  }
  EXPECT_EQ(ReadObject("[1]").error().Text(),
            "json: cannot unmarshal array into an object");
  // Two values in one text are fine for RawReader but not here, where exactly one is wanted.
  EXPECT_FALSE(Compact("1 2"));
  EXPECT_TRUE(IsNull(" null\n"));
  EXPECT_FALSE(IsNull("{}"));
}

TEST(RawJsonTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // The brackets are never closed, so a reader that reached the end would report "unexpected EOF";
  // the depth text shows that it stopped earlier.
  std::string deep(200000, '[');
  EXPECT_EQ(RawReader(deep).Next().error().Text(), "exceeded max depth");
}

}  // namespace
}  // namespace base::json
