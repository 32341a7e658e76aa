/*
 * Checks version normalisation, requirement matching and the choice of a release, mostly through
 * tables of inputs with their expected results. Release builds catalog entries and Best reduces a
 * choice to the id of the winner, so the ranking tests can compare short strings. The ranking
 * cases vary one rule at a time, then turn to lists where the input order decides.
 */
#include "internal/mods/semver.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune::mods {
namespace {

TEST(ModSemverTest, Normalize) {
  // The empty results mark what is refused: an upper-case prefix, a leading zero, a pre-release on
  // a version of fewer than three numbers, a fourth number, and blank text. Shortened versions
  // pass and are not padded, so "2" gives "v2", not "v2.0.0".
  const std::pair<const char*, const char*> cases[] = {
      {"1.2.3", "v1.2.3"},
      {"  v1.2\t", "v1.2"},
      {"1.2.3-rc.1+b7", "v1.2.3-rc.1+b7"},
      {"2", "v2"},
      {"V1.2.3", ""},
      {"1.02.3", ""},
      {"1.2-rc", ""},
      {"1.2.3.4", ""},
      {"", ""},
      {" \n", ""},
  };
  for (auto [in, want] : cases) {
    EXPECT_EQ(NormalizeModSemver(in), want) << '"' << in << '"';
  }
}

TEST(ModSemverTest, Satisfies) {
  struct Case {
    const char* version;
    const char* requirement;
    bool want;
  };
  // "1.2.0-pre" fails the bare "1.2.0" because a pre-release ranks below its release and bare
  // means at least. "V2.0.0" against "==v2.0.0" holds whether compared as versions or by text
  // without regard to case.
  const Case cases[] = {
      {"", "", true},
      {"anything", "  ", true},
      {"x", "*", true},
      {"1.2.0", "1.1.0", true},
      {"1.2.0", "1.2", true},
      {"1.0.9", "1.1.0", false},
      {"1.2.0", ">= 1.2", true},
      {"1.2.0", "<=1.2.0", true},
      {"1.2.0", "==1.2.0", true},
      {"1.2.0", "=v1.2.0", true},
      {"1.2.0", ">1.1.9", true},
      {"1.2.0", "<1.2.0", false},
      {"1.2.0", ">1.2.0", false},
      {"1.2.0-pre", "1.2.0", false},
      {"beta", "=Beta", true},
      {"beta", "== BETA", true},
      {"beta", "beta", false},
      {"beta", ">=beta", false},
      {"V2.0.0", "==v2.0.0", true},
      {"1.2", "=1.2.0", true},
      {"1.2.0+b1", "==1.2.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModVersionSatisfies(c.version, c.requirement), c.want)
        << c.version << " against " << c.requirement;
  }
}

TEST(ModSemverTest, ExactlyMatches) {
  struct Case {
    const char* version;
    const char* requirement;
    bool want;
  };
  // "=1.2.0" is no exact match although it is satisfied by 1.2.0 alone: having any operator rules
  // a requirement out.
  const Case cases[] = {
      {"1.2.0", "1.2", true},          {"1.2.0", "v1.2.0", true},
      {"1.2.0+build5", "1.2.0", true}, {"1.2.0", ">=1.2.0", false},
      {"1.2.0", "=1.2.0", false},      {"1.2.0", "*", false},
      {"Beta", "beta", true},          {"1.2.1", "1.2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModVersionExactlyMatches(c.version, c.requirement), c.want)
        << c.version << " against " << c.requirement;
  }
}

// Without `published` the release has no date, which makes the ranking skip the publication rule.
ModVersion Release(std::string id, std::string version, std::string type,
                   std::vector<std::string> games = {},
                   std::optional<int> published = std::nullopt) {
  ModVersion v;
  v.id = std::move(id);
  v.version = std::move(version);
  v.release_type = std::move(type);
  v.game_versions = std::move(games);
  // `id` has been moved from at this point, so the address is built from v.id.
  v.download_url = "https://files.example/" + v.id + ".zip";
  if (published) v.published_at = base::Time(std::chrono::seconds(*published));
  return v;
}

// Returns "none" when nothing qualifies, so no release in these tests may use that as its id.
std::string Best(const std::vector<ModVersion>& releases,
                 std::string_view requirement,
                 std::vector<std::string> games = {}, bool ignore = false) {
  std::optional<ModVersion> found =
      BestSatisfyingVersion(releases, requirement, games, ignore);
  return found ? found->id : "none";
}

TEST(ModSemverTest, BestSatisfyingVersion) {
  const std::vector<ModVersion> abc = {Release("A", "1.0.0", "stable"),
                                       Release("B", "1.1.0", "beta"),
                                       Release("C", "1.0.1", "stable")};
  // Nothing is exact under "*", so stability decides first: B drops behind despite its higher
  // 1.1.0, and C's 1.0.1 beats A's 1.0.0.
  EXPECT_EQ(Best(abc, "*"), "C");
  // A and C are below 1.1.0 and filtered out, which leaves the beta as the only candidate.
  EXPECT_EQ(Best(abc, "1.1.0"), "B");
  EXPECT_EQ(Best(abc, "1.0.0"), "A");  // the exact match beats a higher one

  std::vector<ModVersion> unsafe = {Release("1", "2.0.0", "stable"),
                                    Release("2", "3.0.0", "stable"),
                                    Release("3", "4.0.0", "stable")};
  unsafe[1].download_url = "HTTPS://files.example/2.zip";
  unsafe[2].download_url = "http://files.example/3.zip";
  EXPECT_EQ(Best(unsafe, "*"), "1");

  EXPECT_EQ(Best({Release("1", "2.0.0", "stable", {}, 10),
                  Release("2", "2.0.0", "stable", {}, 20)},
                 "*"),
            "2");
  // With equal versions and no dates the id decides, compared as text: "9" sorts after "1", so
  // "999" is the greater one.
  EXPECT_EQ(Best({Release("1000", "2.0.0", "stable"),
                  Release("999", "2.0.0", "stable")},
                 "*"),
            "999");

  const std::vector<ModVersion> old = {
      Release("1", "1.0.0", "stable", {"1.19.8"})};
  EXPECT_EQ(Best(old, "*", {"1.20.5"}), "none");
  EXPECT_EQ(Best(old, "*", {"1.20.5"}, true), "1");
}

// 1.2 and 1.2.0 tie on the version rule, while two 1.2.0 are told apart by
// publication and id: no strict weak ordering, and the first of the input
// order that nothing precedes wins.
TEST(ModSemverTest, EqualVersionsOfDifferentText) {
  struct Case {
    std::vector<ModVersion> releases;
    const char* want;
  };
  // In the first case 3 passes 2 by its later date but stops at 1, giving 1, 3, 2. In the third, 3
  // passes 2 by id and 1 stays last. In the fourth, 5 and 4 tie since build metadata does not
  // count, and the higher 1.3.0 passes both.
  const Case cases[] = {
      {{Release("1", "1.2", "stable", {}, 30),
        Release("2", "1.2.0", "stable", {}, 10),
        Release("3", "1.2.0", "stable", {}, 20)},
       "1"},
      {{Release("2", "1.2.0", "stable", {}, 10),
        Release("1", "1.2", "stable", {}, 30),
        Release("3", "1.2.0", "stable", {}, 20)},
       "2"},  // 3 would precede 2, but stops at 1, which ties with it
      {{Release("2", "1.2.0", "stable"), Release("3", "1.2.0", "stable"),
        Release("1", "1.2", "stable")},
       "3"},
      {{Release("5", "1.2.0+b1", "stable"), Release("4", "1.2.0", "stable"),
        Release("6", "1.3.0", "stable")},
       "6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Best(c.releases, "*"), c.want);
  }
}

TEST(ModSemverTest, FindDependencyVersionFallsBackForAnyVersion) {
  const std::vector<ModVersion> other = {
      Release("1", "1.0.0", "stable", {"1.19.8"}),
      Release("2", "1.1.0", "stable", {"1.18.0"})};
  // Neither release lists 1.20.5, so the first pass finds nothing. " * " trims to a wildcard, and
  // the second pass picks 1.1.0 over 1.0.0 regardless of game versions.
  std::optional<ModVersion> any =
      FindDependencyVersion(other, " * ", {"1.20.5"}, false);
  ASSERT_TRUE(any);
  EXPECT_EQ(any->id, "2");
  // Both releases satisfy ">=1.0.0", yet a requirement with a version gets no second pass, so the
  // game versions still rule them out.
  EXPECT_FALSE(FindDependencyVersion(other, ">=1.0.0", {"1.20.5"}, false));
}

}  // namespace
}  // namespace kestrune::mods
