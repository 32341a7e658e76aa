/*
 * Draws a thousand ids of each kind and checks their text form and that none repeats.
 */
#include "base/id.hpp"

#include <gtest/gtest.h>

#include <set>

namespace base {
namespace {

TEST(IdTest, ThirtyTwoLowerHexAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = NewId();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id)
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(IdTest, UuidIsVersionFourInTextForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = NewUuid();
    ASSERT_EQ(id.size(), 36u);
    for (size_t p : {8u, 13u, 18u, 23u}) ASSERT_EQ(id[p], '-') << id;
    // Dashes shift the later digits: byte 6 starts at character 14 and byte 8 at 19, where the
    // version and variant show.
    ASSERT_EQ(id[14], '4') << id;
    ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace base
