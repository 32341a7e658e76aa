/*
 * Checks Parse from text to finished record, once with a table of accepted texts and once with a
 * list of refused ones. The accepted cases cover both the strict and the lenient pass, and each
 * compares the four fields of the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "velquist/modinfo/modinfo.hpp"

namespace velquist::modinfo {
namespace {

struct ParseCase {
  std::string name;
  std::string content;
  Info want;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Decodes) {
  const ParseCase& c = GetParam();
  base::Result<Info> got = Parse(c.content);
  // The assertion ends the test on failure, so the record is not read from a result that holds an
  // error.
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->mod_id, c.want.mod_id);
  EXPECT_EQ(got->name, c.want.name);
  EXPECT_EQ(got->version, c.want.version);
  EXPECT_EQ(got->dependencies, c.want.dependencies);
}

// The results show which pass ran. Strict decoding keeps " a " and accepts the key "ModID"; the
// lenient pass trims to "a" and wants the exact key, so "ModId" leaves the id empty. There the
// number 1.20 becomes "1.2", while 007 keeps its digits. The lambda at the end turns each case
// name into a test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{"StrictKeepsValuesUntrimmed",
                  R"({"ModID":" a ","NAME":"A","version":"1.0.0",
                      "dependencies":{"game":"1.19.0"},"other":[1]})",
                  {" a ", "A", "1.0.0", {{"game", "1.19.0"}}}},
        ParseCase{"StrictReadsANullRequirementAsEmpty",
                  R"({"ModID":"a","Name":" A ","Dependencies":{"game":null}})",
                  {"a", " A ", "", {{"game", ""}}}},
        ParseCase{"StrictWithoutDependenciesGivesEmptyMap",
                  R"({"modid":"a"})",
                  {"a", "", "", {}}},
        ParseCase{
            "TrailingCommaFallsBackToLenientAndTrims",
            "{\"modid\": \" a \", \"name\": \"A\", \"version\": \"1.0\",}",
            {"a", "A", "1.0", {}}},
        ParseCase{"LenientNumbersAndDependencyValues",
                  R"({"modid":"a","version":1.20,"dependencies":{
                      "t":true,"o":{"x":1},"l":[1],"n":5,"s":" 2.0 ","d":"1",
                      "d":"2","z":null}})",
                  {"a",
                   "",
                   "1.2",
                   {{"t", "true"},
                    {"n", "5"},
                    {"s", " 2.0 "},
                    {"d", "2"},
                    {"z", ""}}}},
        ParseCase{"LenientIntegerKeepsItsDigits",
                  R"({"modid":"a","version":007})",
                  {"a", "", "007", {}}},
        ParseCase{"LenientKeysAreExactAndLowerCase",
                  R"({"ModId":"a","name":"N",})",
                  {"", "N", "", {}}},
        ParseCase{"LenientUnescapesStrings",
                  R"({"name":"caf\u00e9 \"x\" \ud83d\ude00",})",
                  {"", "caf\xC3\xA9 \"x\" \xF0\x9F\x98\x80", "", {}}},
        ParseCase{"LenientReadsTruncatedText",
                  R"({"modid":"abc","name":"Ab)",
                  {"abc", "Ab", "", {}}},
        ParseCase{"LenientIgnoresMembersOfNestedObjects",
                  R"({"x":{"modid":"inner"},"modid":"outer",})",
                  {"outer", "", "", {}}},
        ParseCase{"ByteOrderMarkIsDropped",
                  "\xEF\xBB\xBF{\"modid\":\"a\",\"name\":\"A\"}",
                  {"a", "A", "", {}}},
        ParseCase{"ByteOrderMarkBeforeLenientText",
                  "\xEF\xBB\xBF{\"modid\":\"a\",}",
                  {"a", "", "", {}}},
        ParseCase{"InvalidUtf8IsReplaced",
                  "{\"name\":\"a\xFF\"}",
                  {"", "a\xEF\xBF\xBD", "", {}}}),
    [](const auto& info) { return info.param.name; });

// Being readable is not enough: {"other":1,} lacks the wanted members, and an empty id beside a
// null name counts as nothing found. A top-level array or string is refused although it is valid
// JSON.
TEST(ParseTest, RefusesTextWithoutMetadata) {
  for (std::string content :
       {"", "  \n\t", "{", "[\"modid\",\"a\"]", "{\"other\":1,}",
        "{\"modid\":\"\",\"name\":null,}", "\"modid\""}) {
    EXPECT_FALSE(Parse(content).has_value()) << content;
  }
}

}  // namespace
}  // namespace velquist::modinfo
