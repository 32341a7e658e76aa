// Instance mod updates against the loopback mod database: the report under
// each policy, the changes it allows, and the snapshot and lock around them.
#include <gtest/gtest.h>

#include <set>

#include "internal/app/app_testing.hpp"
#include "internal/app/mod_downloads_testing.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/partial.hpp"

namespace kestrune::app {
namespace {

using testkit::Release;
namespace fake = platform::modcatalog::testkit;
namespace modpack = velquist::modpack;

// Takes the release by value and replaces its game versions, so For(Release(...), {"1.20.5"}) is a
// release that does not list the 1.21.0 of instance "i".
fake::FakeRelease For(fake::FakeRelease release,
                      std::vector<std::string> game_versions) {
  release.game_versions = std::move(game_versions);
  return release;
}

// Adds ready-made installed mods to the download fixture, so that a test can start from a chosen
// version and policy without running a download first.
class ModUpdatesTest : public testkit::ModDownloadsTest {
 protected:
  // A catalog record of the mod's release, its file in "Mods".
  void Installed(const std::string& instance, const std::string& id,
                 const std::string& source, const std::string& version,
                 const std::string& policy = "automatic") {
    // Writes the zip and the row directly, past the services, so neither snapshot nor task event
    // comes from the setup. `id` serves as row id, mod name and file name at once and so must
    // differ between instances too. A source such as "moddb:2:20" means release 20 of catalog mod
    // 2.
    const std::string path = Dir(instance) + "/Mods/" + id + ".zip";
    velquist::modinfo::testkit::WriteArchive(
        path, {{"modinfo.json", R"({"modid":")" + id + R"("})"}});
    mods::InstalledMod mod;
    mod.id = id;
    mod.instance_id = instance;
    mod.name = id;
    mod.version = version;
    mod.file_name = id + ".zip";
    mod.file_path = path;
    mod.enabled = true;
    mod.managed = source != "local";
    mod.source = source;
    mod.update_policy = policy;
    ASSERT_TRUE(mod_rows_.SaveMod(ctx_, mod));
  }

  // The result carries a value and an error side by side, so the count of updated mods can be read
  // even when the run failed.
  mods::Partial<mods::ModUpdateResult> Update(
      std::vector<mods::ModUpdateTarget> targets) {
    return Catalog().UpdateInstanceMods(ctx_, "i", targets, false);
  }

  std::map<std::string, modpack::ModUpdate> ByMod(
      const modpack::Report& report) {
    // Keyed by name, which Installed sets to the row id; of two entries with the same name the
    // later one would win.
    std::map<std::string, modpack::ModUpdate> out;
    for (const modpack::ModUpdate& m : report.mods) out[m.name] = m;
    return out;
  }
};

// Six mods, one for each way a check can end, are read from a single report.
TEST_F(ModUpdatesTest, TheReportFollowsEachModsPolicy) {
  AddMod(1, "pinned",
         {Release("11", "pinned", "1.1.0"), Release("10", "pinned", "1.0.0")});
  // The newest release is for 1.20.5 only, so on 1.21.0 the compatible_only policy has to step
  // past 1.2.0 and settle on 1.1.0.
  AddMod(2, "older",
         {For(Release("22", "older", "1.2.0"), {"1.20.5"}),
          Release("21", "older", "1.1.0"), Release("20", "older", "1.0.0")});
  // Here the only newer release for 1.21.0 is a release candidate; the report still offers it but
  // marks it as a prerelease.
  AddMod(3, "rc",
         {For(Release("32", "rc", "1.2.0"), {"1.20.5"}),
          Release("31", "rc", "1.1.0-rc.1"), Release("30", "rc", "1.0.0")});
  // The one newer release is for another game version, so nothing is left to offer and the mod
  // counts as up to date, not as incompatible.
  AddMod(4, "none",
         {For(Release("41", "none", "1.1.0"), {"1.20.5"}),
          Release("40", "none", "1.0.0")});
  Start();
  Installed("i", "pinned", "moddb:1:10", "1.0.0", "pinned");
  Installed("i", "older", "moddb:2:20", "1.0.0", "compatible_only");
  Installed("i", "rc", "moddb:3:30", "1.0.0", "compatible_only");
  Installed("i", "none", "moddb:4:40", "1.0.0", "compatible_only");
  Installed("i", "local", "local", "1.0.0");
  // No mod 404 was added to the database, which makes this a catalog source that the catalog
  // cannot resolve.
  Installed("i", "unknown", "moddb:404:1", "1.0.0");

  auto report = Catalog().CheckInstanceModUpdates(ctx_, "i");
  ASSERT_TRUE(report) << report.error().Text();
  EXPECT_EQ(report->build.game_version, "1.21.0");
  auto mods = ByMod(*report);
  // Release 11 is newer and fits the game version, but the pin hides it: no target is named.
  EXPECT_EQ(mods["pinned"].status, "up_to_date");
  EXPECT_EQ(mods["pinned"].target_version_id, "");
  EXPECT_EQ(mods["older"].status, "update_available");
  EXPECT_EQ(mods["older"].target_version, "1.1.0");
  EXPECT_TRUE(mods["older"].compatible);
  EXPECT_FALSE(mods["older"].prerelease);
  EXPECT_EQ(mods["rc"].target_version_id, "31");
  EXPECT_TRUE(mods["rc"].prerelease);
  EXPECT_EQ(mods["none"].status, "up_to_date");
  EXPECT_EQ(mods["local"].status, "not_updatable");
  EXPECT_EQ(mods["local"].reason, "local_mod");
  EXPECT_EQ(mods["unknown"].reason, "not_in_catalog");
  // The six split into three pairs: "older" and "rc" have updates, "pinned" and "none" are up to
  // date, "local" and "unknown" cannot be updated.
  EXPECT_EQ(report->summary.total_mods, 6);
  EXPECT_EQ(report->summary.updates_available, 2) << "pinned is not counted";
  EXPECT_EQ(report->summary.up_to_date, 2);
  EXPECT_EQ(report->summary.incompatible, 0);

  // An instance whose game version is not installed checks with "".
  AddVersion("9.9.9");
  AddInstance("old", "Old", "9.9.9");
  Installed("old", "older-copy", "moddb:2:20", "1.0.0", "compatible_only");
  // The version row is removed behind the instance that refers to it. Foreign keys are switched
  // off for this, so that the constraint can neither refuse the delete nor touch the instance row.
  testkit::ExecSql(root_ + "/kestrune.db",
                   "PRAGMA foreign_keys=OFF; DELETE FROM game_versions WHERE "
                   "id='9.9.9'");
  auto versionless = Catalog().CheckInstanceModUpdates(ctx_, "old");
  ASSERT_TRUE(versionless) << versionless.error().Text();
  EXPECT_EQ(versionless->build.game_version, "");
  // Index 0 is enough, since "old" holds a single mod. Release 21 would be newer than its 1.0.0,
  // but no release can match an empty game version under compatible_only.
  EXPECT_EQ(versionless->mods[0].status, "up_to_date")
      << "every release lists game versions";
}

// Contrasts the bulk update, which obeys policies and moves only forward, with the explicit
// version change, which may go back or to a prerelease.
TEST_F(ModUpdatesTest, PoliciesAndUpgradesDecideWhatChanges) {
  AddMod(1, "pinned",
         {Release("11", "pinned", "1.1.0"), Release("10", "pinned", "1.0.0")});
  AddMod(2, "stable",
         {Release("23", "stable", "1.3.0-rc.1"),
          Release("22", "stable", "1.2.0"), Release("21", "stable", "1.1.0")});
  AddMod(3, "pair",
         {Release("31", "pair", "1.1.0"), Release("30", "pair", "1.0.0")});
  Start();
  Installed("i", "pinned", "moddb:1:10", "1.0.0", "pinned");
  Installed("i", "stable", "moddb:2:22", "1.2.0");
  Installed("i", "pair-a", "moddb:3:30", "1.0.0", "automatic");
  // Both copies come from the same catalog mod, and only this one is pinned.
  Installed("i", "pair-b", "moddb:3:30", "1.0.0", "pinned");

  // The three targets for mod 1 are the same once spaces are trimmed and count once; mod 3 adds
  // the second skip. One pinned copy holds back the whole mod, so "pair-a" stays at release 30
  // although its own policy is automatic.
  auto skipped = Update({{"1", "11"}, {"1", "11"}, {"1", " 11 "}, {"3", "31"}});
  ASSERT_TRUE(skipped) << skipped.error.Text();
  EXPECT_EQ(skipped.value.updated, 0);
  EXPECT_EQ(skipped.value.skipped_by_policy, 2);

  // With 1.2.0 installed, 23 is a prerelease, 21 is older and 22 is already there, so all three
  // drop out without an error. A run left with no work takes no snapshot.
  auto upgrades_only = Update({{"2", "23"}, {"2", "21"}, {"2", "22"}});
  ASSERT_TRUE(upgrades_only) << upgrades_only.error.Text();
  EXPECT_EQ(upgrades_only.value.updated, 0);
  EXPECT_TRUE(snapshotter_.requests.empty()) << "nothing was pending";

  // A release id the mod does not have is an error, unlike the targets above, and the rows stay as
  // they were.
  auto unknown = Update({{"2", "999"}});
  EXPECT_EQ(errs::CodeOf(unknown.error), errs::kModVersionNotFound);
  EXPECT_EQ(Sources(), (std::vector<std::string>{"moddb:1:10", "moddb:2:22",
                                                 "moddb:3:30", "moddb:3:30"}));

  // The explicit change goes down from 1.2.0 to 1.1.0 and then up to 1.3.0-rc.1, both of which the
  // bulk update turned down. The spaces around the ids are trimmed here as well.
  auto older =
      Catalog().ChangeInstanceModVersion(ctx_, "i", {" 2 ", " 21 "}, false);
  ASSERT_TRUE(older) << older.error.Text();
  EXPECT_EQ(older.value.updated, 1);
  auto rc = Catalog().ChangeInstanceModVersion(ctx_, "i", {"2", "23"}, false);
  ASSERT_TRUE(rc) << rc.error.Text();
  EXPECT_EQ(rc.value.updated, 1);
  EXPECT_EQ(Sources(), (std::vector<std::string>{"moddb:1:10", "moddb:2:23",
                                                 "moddb:3:30", "moddb:3:30"}));
  // Two in total means one for each explicit change, and none from the failed or empty updates
  // before them.
  ASSERT_EQ(snapshotter_.requests.size(), 2u);
  EXPECT_EQ(snapshotter_.requests[0].reason, "before_mod_update");
}

// Follows one list of targets through a failing snapshot, a held lock and a download that breaks,
// checking after the first and last what the rows say.
TEST_F(ModUpdatesTest, OneSnapshotBeforeARunAndNothingWithoutIt) {
  AddMod(1, "a", {Release("11", "a", "1.1.0"), Release("10", "a", "1.0.0")});
  AddMod(2, "b", {Release("21", "b", "1.1.0"), Release("20", "b", "1.0.0")});
  // The newer release is served cut short, so its download fails after the two mods before it have
  // been handled.
  AddMod(3, "c",
         {Release("31", "c", "1.1.0", {}, fake::Serving::kCut),
          Release("30", "c", "1.0.0")});
  AddMod(4, "beta",
         {Release("42", "beta", "2.0.0-beta.2"),
          Release("41", "beta", "2.0.0-beta.1")});
  Start();
  Installed("i", "a", "moddb:1:10", "1.0.0");
  Installed("i", "b", "moddb:2:20", "1.0.0");
  Installed("i", "c", "moddb:3:30", "1.0.0");
  Installed("i", "beta", "moddb:4:41", "2.0.0-beta.1");
  const std::vector<mods::ModUpdateTarget> all = {
      {"1", "11"}, {"2", "21"}, {"3", "31"}};

  // The snapshot is the condition for the run: when it fails, no mod is touched and the count
  // stays 0.
  snapshotter_.fail = true;
  auto refused = Update(all);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.value.updated, 0);
  EXPECT_EQ(Sources(), (std::vector<std::string>{"moddb:1:10", "moddb:2:20",
                                                 "moddb:3:30", "moddb:4:41"}));
  snapshotter_.fail = false;
  // Drops what was recorded so far, so that the count further down covers only the runs that
  // follow.
  snapshotter_.requests.clear();

  {
    // Takes the lock through the registry that the catalog service was given, as a snapshot in
    // progress would. Calling the handle at the end of the block releases it; without that the
    // next update would be refused too.
    auto held = registry_.Lock("i", "snapshot-reservation");
    ASSERT_TRUE(held);
    auto busy = Update(all);
    EXPECT_EQ(errs::CodeOf(busy.error), errs::kSnapshotInProgress);
    (*held)();
  }

  // The run is not rolled back: mods 1 and 2 keep their new releases, mod 3 stays at 30, and the
  // caller gets the count 2 together with the error.
  auto midway = Update(all);
  ASSERT_FALSE(midway) << "the third release's download is cut";
  EXPECT_EQ(midway.value.updated, 2);
  // The single request also shows that the refused run above took no snapshot. Its "affectedMods"
  // is 3, the number of mods planned, and not the 2 that were updated.
  ASSERT_EQ(snapshotter_.requests.size(), 1u);
  EXPECT_EQ(snapshotter_.requests[0].reason, "before_mod_update");
  EXPECT_EQ(snapshotter_.requests[0].context,
            (std::map<std::string, std::string>{{"affectedMods", "3"}}));
  EXPECT_EQ(Sources(), (std::vector<std::string>{"moddb:1:11", "moddb:2:21",
                                                 "moddb:3:30", "moddb:4:41"}));

  // Mod 77 is not installed in "i", so the answer is an empty list and the unchanged counter shows
  // that the catalog was not asked for details.
  const int details = moddb_.DetailRequests();
  auto absent = Catalog().GetInstanceModUpgradeVersions(ctx_, "i", "77");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->empty());
  EXPECT_EQ(moddb_.DetailRequests(), details);
  // Since the installed version is itself a beta, the newer beta is offered. The installed release
  // 41 is left out of the list.
  auto prereleases = Catalog().GetInstanceModUpgradeVersions(ctx_, "i", " 4 ");
  ASSERT_TRUE(prereleases) << prereleases.error().Text();
  ASSERT_EQ(prereleases->size(), 1u);
  EXPECT_EQ((*prereleases)[0].version, "2.0.0-beta.2");
}

}  // namespace
}  // namespace kestrune::app
