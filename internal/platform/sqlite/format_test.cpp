#include "internal/platform/sqlite/format.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrune::platform::sqlite {
namespace {

// The plain reading of the usual columns and the JSON parser behind it
// agree on every text: escapes, other bytes, types and trailing text.
TEST(FormatTest, JsonListColumnsReadAlikeWhateverTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"(["--fast","--verbose"])", {"--fast", "--verbose"}},
      {" [ \"a\" ,\t\"b\"\n] ", {"a", "b"}},
      {R"(["a\"b","c\\d","\u00e9"])", {"a\"b", "c\\d", "\xc3\xa9"}},
      {"[\"caf\xc3\xa9\"]", {"caf\xc3\xa9"}},
      {"[\"\xff\"]", {}},  // not UTF-8
      {R"(["a",1])", {}},
      {R"(["a"] x)", {}},
      {R"(["a",])", {}},
      {R"(["a")", {}},
      {R"({"a":"b"})", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeList(c.text), c.want) << c.text;
  }
  std::vector<std::string> values = {"plain", "with \"quotes\"", "tab\t",
                                     "\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(DecodeList(EncodeList(values)), values);
}

TEST(FormatTest, JsonMapColumnsReadAlikeWhateverTheText) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    Map want;
  };
  const Case cases[] = {
      {R"({"A":"1","B":"2"})", {{"A", "1"}, {"B", "2"}}},
      {" {\n\"A\" : \"1\" } ", {{"A", "1"}}},
      {R"({"A":"1","A":"2"})", {{"A", "2"}}},
      {R"({"P":"C:\\x","Q":"\n"})", {{"P", "C:\\x"}, {"Q", "\n"}}},
      {R"({"A":1})", {}},
      {R"({"A":"1"}})", {}},
      {R"({"A"})", {}},
      {R"(["A"])", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeMap(c.text), c.want) << c.text;
  }
  Map values = {{"PATH", "/usr/bin"}, {"NAME", "caf\xc3\xa9"}, {"E", "a\\b"}};
  EXPECT_EQ(DecodeMap(EncodeMap(values)), values);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
