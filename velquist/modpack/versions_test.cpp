/*
 * Checks the exported version rules with tables of text pairs, and the ordering behind VersionLess
 * by brute force over a mixed list. The tables hold the spellings that are easy to get wrong:
 * short forms, upper-case "V", build metadata, leading zeros and empty text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velquist/modpack/modpack.hpp"

namespace velquist::modpack {
namespace {

TEST(CompareVersionsTest, Table) {
  struct Case {
    std::string a, b;
    int want;
  };
  // `want` is the sign of a compared with b. For beta.2 against beta.11 the identifiers compare as
  // numbers, so 2 is lower, where text order would put "11" first.
  std::vector<Case> cases = {
      {"1.10.0", "1.9.0", 1},
      {"V1.0", "1.0", -1},  // only the second reads as a version
      {"abc", "ABD", -1},   // neither does: text order ignoring case
      {"ABC", "abc", 0},
      {"1.2", "1.2.0", 0},
      {"v1.2", " 1.2.0 ", 0},
      {"1.0.0+build.5", "1.0.0", 0},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta", 1},
      {"1.2-rc.1", "1.0.0", -1},  // a prerelease needs all three numbers
      {"01.2.0", "1.0.0", -1},    // leading zeros make it no version
      {"", "0.0.1", -1},
      {"\xC3\x89TAPE", "\xC3\xA9tape", 0},  // lower case beyond ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, so each row also checks antisymmetry.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(VersionEqualsTest, Table) {
  struct Case {
    std::string a, b;
    bool want;
  };
  // " 1.0" equals 1.0.0 because versions are trimmed before parsing. "abc " does not equal "abc",
  // since plain texts are compared with their spaces. An empty text equals only another empty one
  // here, not "0".
  std::vector<Case> cases = {
      {"1.2", "v1.2.0", true},        {"1.0.0+a", "1.0.0+b", true},
      {"Beta", "beta", true},         {"", "", true},
      {" 1.0", "1.0.0", true},        {"abc ", "abc", false},
      {"1.0.0-rc.1", "1.0.0", false}, {"", "0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionEquals(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

// Sorting must be well defined on versions that compare equal in different
// spellings and on texts that are no versions at all.
TEST(VersionLessTest, IsAStrictWeakOrdering) {
  // Mixes five spellings of 1.2.0, prereleases that differ only in case or metadata, and texts
  // that are no versions, among them "V1.2" and a single space.
  std::vector<std::string> v = {
      "1.2",        "1.2.0", "v1.2", "V1.2", "1.2.0+b",     "abc",
      "ABC",        "",      " ",    "1.10", "1.9.9",       "1.2.0-rc.1",
      "1.2.0-RC.1", "v1",    "2",    "x.y",  "1.2.0-rc.1+z"};
  for (const auto& a : v) {
    EXPECT_FALSE(VersionLess(a, a)) << a;
    for (const auto& b : v) {
      if (VersionLess(a, b)) {
        EXPECT_FALSE(VersionLess(b, a)) << a << " " << b;
      }
      // Neither is less, so the sort treats the two as equivalent. That relation must be
      // transitive as well, or std::sort would have undefined behaviour.
      bool eq_ab = !VersionLess(a, b) && !VersionLess(b, a);
      // Tries all 17 * 17 * 17 = 4913 triples, so a text added to the list is checked against
      // every pair.
      for (const auto& c : v) {
        if (VersionLess(a, b) && VersionLess(b, c)) {
          EXPECT_TRUE(VersionLess(a, c)) << a << " " << b << " " << c;
        }
        bool eq_bc = !VersionLess(b, c) && !VersionLess(c, b);
        if (eq_ab && eq_bc) {
          EXPECT_FALSE(VersionLess(a, c) || VersionLess(c, a))
              << a << " " << b << " " << c;
        }
      }
    }
  }
  std::vector<std::string> sorted = v;
  std::stable_sort(sorted.begin(), sorted.end(), VersionLess);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), VersionLess));
  // Equal versions keep their listed order under a stable sort.
  auto pos = [&](std::string_view s) {
    // Searches by exact text, not by version, so equal versions in different spellings can be told
    // apart.
    return std::find(sorted.begin(), sorted.end(), s) - sorted.begin();
  };
  EXPECT_LT(pos("1.2"), pos("1.2.0"));
  EXPECT_LT(pos("1.2.0"), pos("v1.2"));
}

TEST(IsUpgradeTargetTest, Table) {
  struct Case {
    std::string installed, version, type;
    bool want;
  };
  // The first three rows show that an empty type and "Stable" count as stable. From 1.0.0 a beta
  // type or an rc part is each enough to refuse 1.1.0, while from 1.0.0-rc.1 both kinds are
  // accepted. "1.0" equals 1.0.0 and is no upgrade.
  std::vector<Case> cases = {
      {"1.0.0", "1.1.0", "stable", true},
      {"1.0.0", "1.1.0", "", true},
      {"1.0.0", "1.1.0", "Stable", true},
      {"1.0.0", "1.1.0", "beta", false},
      {"1.0.0", "1.1.0-rc.1", "stable", false},
      {"1.0.0-rc.1", "1.1.0", "beta", true},
      {"1.0.0-rc.1", "1.0.0-rc.2", "rc", true},
      {"1.0.0", "1.0.0", "stable", false},
      {"1.0.0", "1.0", "stable", false},
      {"", "1.0.0", "stable", false},
      {"1.0.0", "", "stable", false},
  };
  for (const Case& c : cases) {
    ModVersion candidate;
    candidate.version = c.version;
    candidate.release_type = c.type;
    EXPECT_EQ(IsUpgradeTarget(c.installed, candidate), c.want)
        << c.installed << " -> " << c.version << " (" << c.type << ")";
  }
}

}  // namespace
}  // namespace velquist::modpack
