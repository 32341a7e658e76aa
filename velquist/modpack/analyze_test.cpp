/*
 * Runs Analyze on small builds against an in-memory catalog and checks the rows and summary it
 * reports. Release and Managed build the inputs, and AnalyzeOne wraps the common case of one
 * installed mod whose only catalog entry is the one given. Tests that need several mods, a failing
 * lookup or the record of lookups set up a FakeCatalog themselves. Rows are read by index, which
 * relies on the report keeping the order of the build's mods.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "velquist/modpack/modpack.hpp"

namespace velquist::modpack {
namespace {

class FakeCatalog : public Catalog {
 public:
  base::Result<ModInfo> Get(const base::Context&,
                            const std::string& id) override {
    // Recorded before the failure check, so a lookup that fails still counts as asked.
    asked.push_back(id);
    if (failing.contains(id)) return base::Fail("catalog down");
    auto it = mods.find(id);
    // An id that was never added gives a ModInfo with an empty id, which is how the Catalog
    // interface says "unknown mod" without failing.
    return it == mods.end() ? ModInfo{} : it->second;
  }
  std::map<std::string, ModInfo> mods;
  std::set<std::string> failing;
  std::vector<std::string> asked;
};

// The defaults describe a stable release with no game versions listed, so a test names only what
// it is about.
ModVersion Release(std::string id, std::string version,
                   std::string type = "stable",
                   std::vector<std::string> game_versions = {}) {
  return ModVersion{.id = std::move(id),
                    .version = std::move(version),
                    .release_type = std::move(type),
                    .game_versions = std::move(game_versions),
                    .changelog = "",
                    .dependencies = {}};
}

// The id doubles as the display name. Tests for local mods clear `managed` afterwards or pass an
// empty id.
ModInstall Managed(std::string id, std::string version,
                   std::vector<std::string> deps = {}) {
  return ModInstall{.mod_id = id,
                    .name = id,
                    .version = std::move(version),
                    .file_name = id + ".zip",
                    .managed = true,
                    .enabled = true,
                    .dependencies = std::move(deps)};
}

// The catalog key and the installed id are both "m", so `info` must describe that mod.
ModUpdate AnalyzeOne(const ModInfo& info, const std::string& installed,
                     std::string game_version = "1.19.3") {
  FakeCatalog catalog;
  catalog.mods["m"] = info;
  Build build{std::move(game_version), {Managed("m", installed)}};
  auto report = Analyze(base::Context::Background(), build, catalog);
  EXPECT_TRUE(report.has_value());
  return report->mods.at(0);
}

TEST(AnalyzeTest, TargetSelection) {
  struct Case {
    std::string name;
    std::string installed;
    ModInfo info;
    std::string want_target;  // empty: up to date
  };
  // Each ModInfo lists id, latest version and releases. In the first case 1.1.0-rc.1 is typed
  // stable, but its version has a prerelease part, so from 1.0.0 only 1.0.5 qualifies. In the
  // second the installed version is itself a prerelease, so 1.2.0-rc.1 qualifies and beats the
  // stable 1.1.0. In the fourth no latest version is given, and 2.0.0-rc.2 wins on its stable
  // type. In the last, "2.0" reads as 2.0.0 and is not newer.
  std::vector<Case> cases = {
      {"LatestIsPrereleaseByVersionSoOlderStableWins",
       "1.0.0",
       {"m",
        "1.1.0-rc.1",
        {Release("r2", "1.1.0-rc.1"), Release("r1", "1.0.5")}},
       "1.0.5"},
      {"FromPrereleaseTheLatestPrereleaseWins",
       "1.1.0-rc.1",
       {"m",
        "1.2.0-rc.1",
        {Release("r2", "1.2.0-rc.1", "rc"), Release("r1", "1.1.0")}},
       "1.2.0-rc.1"},
      {"UnstableLatestFallsBackToNewestStable",
       "1.1.0",
       {"m",
        "1.4.0",
        {Release("r4", "1.4.0", "beta"), Release("r2", "1.2.0"),
         Release("r3", "1.3.0")}},
       "1.3.0"},
      {"StabilityIsTheReleaseTypeWhileChoosingTheBest",
       "1.0.0-rc.1",
       {"m",
        "",
        {Release("r3", "2.0.0-rc.2"), Release("r2", "1.5.0"),
         Release("r1", "1.9.0", "beta")}},
       "2.0.0-rc.2"},
      {"NothingNewerIsUpToDate",
       "2.0.0",
       {"m", "2.0", {Release("r1", "2.0"), Release("r0", "1.0.0")}},
       ""},
  };
  for (const Case& c : cases) {
    ModUpdate row = AnalyzeOne(c.info, c.installed);
    if (c.want_target.empty()) {
      EXPECT_EQ(row.status, kStatusUpToDate) << c.name;
    } else {
      EXPECT_EQ(row.status, kStatusUpdateAvailable) << c.name;
      EXPECT_EQ(row.target_version, c.want_target) << c.name;
    }
  }
}

// Equal versions in different spellings must pick the same release every
// time: the one listed first.
TEST(AnalyzeTest, EqualVersionsPickTheFirstListed) {
  // The latest version is empty, so the target has to come from the release list. "1.2" and
  // "1.2.0" compare equal and both beat 1.1, which leaves the list order to decide; `backward`
  // swaps the two, and the expected id changes from "a" to "b".
  ModInfo forward{
      "m",
      "",
      {Release("a", "1.2"), Release("b", "1.2.0"), Release("c", "1.1")}};
  ModInfo backward{
      "m",
      "",
      {Release("b", "1.2.0"), Release("a", "1.2"), Release("c", "1.1")}};
  EXPECT_EQ(AnalyzeOne(forward, "1.0.0").target_version_id, "a");
  EXPECT_EQ(AnalyzeOne(backward, "1.0.0").target_version_id, "b");
  // The latest version found by equality also takes the first listed.
  ModInfo latest{"m", "v1.2.0", {Release("a", "1.2"), Release("b", "1.2.0")}};
  EXPECT_EQ(AnalyzeOne(latest, "1.0.0").target_version_id, "a");
}

TEST(AnalyzeTest, LatestWithoutReleaseGivesABareTarget) {
  FakeCatalog catalog;
  catalog.mods["m"] = ModInfo{"m", "3.0.0", {Release("r1", "2.0.0")}};
  // Of the three declared dependencies only "dep" is also a mod of this build.
  Build build{"1.19.3",
              {Managed("m", "1.0.0", {"dep", "game", "absent"}),
               Managed("dep", "1.0.0")}};
  catalog.mods["dep"] = ModInfo{"dep", "1.0.0", {}};
  auto report = Analyze(base::Context::Background(), build, catalog);
  ASSERT_TRUE(report.has_value());
  const ModUpdate& row = report->mods[0];
  EXPECT_EQ(row.status, kStatusUpdateAvailable);
  EXPECT_EQ(row.target_version, "3.0.0");
  // The catalog names 3.0.0 as latest but lists only 2.0.0, so the target has a version and no
  // release id. The fields that a release would fill keep neutral values: compatible, not a
  // prerelease, nothing added.
  EXPECT_EQ(row.target_version_id, "");
  EXPECT_TRUE(row.compatible);
  EXPECT_FALSE(row.prerelease);
  EXPECT_TRUE(row.added_deps.empty());
  // With no release to declare dependencies, "dep" counts as left behind. "game" and "absent" are
  // not installed and must not appear.
  EXPECT_EQ(row.removed_deps, (std::vector<Dependency>{{"dep", "", ""}}));
}

TEST(AnalyzeTest, RowFields) {
  ModVersion target = Release("r9", "2.0.0", "beta", {"1.19.8"});
  target.changelog = "fixes";
  // Only "newdep" may be reported as added. "game" and " SURVIVAL " must be left out, the latter
  // despite its case and spaces, while "present" and "kept" are already installed.
  target.dependencies = {{"game", "", "1.19"},
                         {" SURVIVAL ", "", ""},
                         {"newdep", "New", "1.0"},
                         {"present", "", ""},
                         {"kept", "", ""}};
  FakeCatalog catalog;
  catalog.mods["m"] = ModInfo{"m", "2.0.0", {target}};
  // All three entries get the same non-empty id, so the catalog knows these mods but has no
  // releases for them.
  catalog.mods["present"] = catalog.mods["kept"] = catalog.mods["gone"] =
      ModInfo{"x", "", {}};
  // The installed version is a prerelease because a beta release is no upgrade from a stable one.
  // "gone" and "notinstalled" are both missing from the target's dependencies, but only "gone" is
  // in the build, so only it is reported as removed.
  Build build{
      "1.19.3",
      {Managed("m", "2.0.0-rc.1", {"kept", "gone", "notinstalled"}),
       Managed("present", "1"), Managed("kept", "1"), Managed("gone", "1")}};
  auto report = Analyze(base::Context::Background(), build, catalog);
  ASSERT_TRUE(report.has_value());
  const ModUpdate& row = report->mods[0];
  EXPECT_EQ(row.target_version_id, "r9");
  EXPECT_EQ(row.changelog, "fixes");
  EXPECT_TRUE(row.compatible);  // 1.19.8 covers 1.19.3
  EXPECT_TRUE(row.prerelease);  // by release type
  EXPECT_EQ(row.added_deps,
            (std::vector<Dependency>{{"newdep", "New", "1.0"}}));
  EXPECT_EQ(row.removed_deps, (std::vector<Dependency>{{"gone", "", ""}}));
}

TEST(AnalyzeTest, GameVersionSupport) {
  struct Case {
    std::vector<std::string> release_gvs;
    std::string build_gv;
    bool want;
  };
  // The patch number does not matter when both sides have one: 1.19.8 covers 1.19.3. A release for
  // "1.19" covers every 1.19 patch listed here, but "1.19.8" does not cover a plain "1.19", and
  // "1" does not cover 1.20. An empty list fits any build, and one matching entry is enough, as
  // 1.19.0 is for 1.19.9.
  std::vector<Case> cases = {
      {{"1.19.8"}, "1.19.3", true},
      {{"1.19.8"}, "1.19", false},
      {{" 1.19 "}, "1.19.3", true},
      {{}, "1.20.0", true},
      {{"1.20"}, "1.20", true},
      {{"1"}, "1.20", false},
      {{"1.18", "1.19.0"}, "1.19.9", true},
  };
  for (const Case& c : cases) {
    ModInfo info{
        "m", "2.0.0", {Release("r", "2.0.0", "stable", c.release_gvs)}};
    EXPECT_EQ(AnalyzeOne(info, "1.0.0", c.build_gv).compatible, c.want)
        << c.build_gv;
  }
}

TEST(AnalyzeTest, StatusesAndSummary) {
  FakeCatalog catalog;
  catalog.mods["up"] = ModInfo{"up", "1.0.0", {Release("r", "1.0.0")}};
  // Supports only 1.18 while the build is 1.19.3: the row is still an available update and also
  // counts as incompatible.
  catalog.mods["new"] =
      ModInfo{"new", "2.0.0", {Release("r", "2.0.0", "stable", {"1.18"})}};
  catalog.failing.insert("down");
  ModInstall local = Managed("loc", "1.0.0");
  // Has an id but is not managed. Together with the managed mod whose id is empty, it covers both
  // ways to be a local mod.
  local.managed = false;
  Build build{
      "1.19.3",
      {Managed("up", "1.0.0"), Managed("new", "1.0.0"), Managed("", "1.0"),
       local, Managed("absent", "1.0"), Managed("down", "1.0")}};
  auto report = Analyze(base::Context::Background(), build, catalog);
  ASSERT_TRUE(report.has_value());
  std::vector<std::string> statuses;
  for (const ModUpdate& row : report->mods)
    statuses.push_back(row.status + "/" + row.reason);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{
                "up_to_date/", "update_available/", "not_updatable/local_mod",
                "not_updatable/local_mod", "not_updatable/not_in_catalog",
                "not_updatable/catalog_error"}));
  // Neither local mod reaches the catalog, and the failure of "down" does not make the analysis
  // fail.
  EXPECT_EQ(catalog.asked,
            (std::vector<std::string>{"up", "new", "absent", "down"}));
  // Six mods: 1 up to date, 1 update, 2 local, 1 absent and 1 catalog error add up to the total.
  // The final 1 is the incompatible update, counted a second time.
  EXPECT_EQ(report->summary, (Summary{6, 1, 1, 2, 1, 1, 1}));
}

TEST(AnalyzeTest, EmptyBuildAndCancellation) {
  FakeCatalog catalog;
  auto empty = Analyze(base::Context::Background(), Build{"1.19", {}}, catalog);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->mods.empty());
  EXPECT_EQ(empty->summary, Summary{});

  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  // Cancelled before the call, so Analyze must return the context's error without a single lookup,
  // although the build has a managed mod to ask for.
  cancel();
  auto report = Analyze(ctx, Build{"1.19", {Managed("m", "1.0")}}, catalog);
  ASSERT_FALSE(report.has_value());
  EXPECT_TRUE(base::Is(report.error(), base::kCanceled));
  EXPECT_TRUE(catalog.asked.empty());
}

}  // namespace
}  // namespace velquist::modpack
