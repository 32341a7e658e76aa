/*
 * Covers the path helpers at the points where comparing plain text would mislead: shared name
 * beginnings, dot segments, the root and letter case. Nothing needs to exist on disk except the
 * working folder.
 */
#include "base/path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace base {
namespace {

TEST(PathTest, AbsolutePathJoinsTheWorkingFolderAndCleans) {
  EXPECT_EQ(*AbsolutePath("/a/./b/../c/"), "/a/c");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(*AbsolutePath("x/../y"), std::string(cwd) + "/y");
}

TEST(PathTest, RelativeInsideOnlyForPathsBelowTheFolder) {
  struct Case {
    std::string_view folder, target;
    std::optional<std::string> want;
  };
  // "/a/bc" begins with the text "/a/b" but is a sibling, and "/a/b/../c" leaves the folder once
  // it is cleaned to "/a/c". The root case checks that its prefix does not get a second slash.
  for (const Case& c : std::initializer_list<Case>{
           {"/a/b", "/a/b/c/d", "c/d"},
           {"/a/b/", "/a/b/./c", "c"},
           {"/a/b", "/a/b", std::nullopt},
           {"/a/b", "/a/bc", std::nullopt},
           {"/a/b", "/a/b/../c", std::nullopt},
           {"/", "/etc", "etc"},
       }) {
    EXPECT_EQ(RelativeInside(c.folder, c.target), c.want) << c.target;
  }
}

TEST(PathTest, PathSegmentRefusesWhatCouldNameAnotherPlace) {
  for (const char* refused :
       {"", "  ", ".", "..", "a/b", "a\\b", "C:", "c:x"}) {
    EXPECT_EQ(PathSegment(refused), std::nullopt) << refused;
  }
  // Accepted names come back trimmed. A digit before the colon is no drive letter, and three dots
  // are an ordinary name.
  EXPECT_EQ(PathSegment(" 123 "), "123");
  EXPECT_EQ(PathSegment("12:3"), "12:3");
  EXPECT_EQ(PathSegment("..."), "...");
}

TEST(PathTest, PathsOverlapIgnoresLetterCase) {
  EXPECT_TRUE(PathsOverlap("/a/Src", "/a/src"));
  EXPECT_TRUE(PathsOverlap("/a/src", "/A/SRC/inner"));
  // Cleaning removes "x/..", which leaves two equal paths.
  EXPECT_TRUE(PathsOverlap("/a/src/x/..", "/a/src"));
  EXPECT_FALSE(PathsOverlap("/a/src", "/a/srcs"));
}

}  // namespace
}  // namespace base
