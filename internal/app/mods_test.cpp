// The installed-mod service over the real store, operations manager, mod
// folders and running-game registry in a temporary data folder; the zips
// are written by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "internal/app/mod_stack_testing.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/service.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/operations/operations_testing.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;
using velquist::modinfo::testkit::WriteArchive;

// Runs the installed-mod service alone, without a catalog or a download manager. Tests change
// files and rows directly and then check what the service makes of them.
class ModsTest : public testkit::ModStackTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModStackTest::SetUp());
    AddVersion("1.21.0");
    AddInstance("i", "Winter", "1.21.0");
  }

  // A zip with metadata, or a plain one without a modid.
  void Zip(const std::string& rel, const std::string& id = "",
           const std::string& name = "") {
    // `rel` is relative to the instance folder and may climb out of it: "../src/a.zip" lands in
    // instances/src, where the install tests keep their source files.
    fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
    std::string modinfo = id.empty() ? R"({"name":"nameless"})"
                                     : R"({"modid":")" + id + R"(","name":")" +
                                           name + R"(","version":"1.0"})";
    WriteArchive(dir_ + "/" + rel, {{"modinfo.json", modinfo}});
  }

  // Reads the rows straight from the store, so that looking at them does not start another scan of
  // the folders as a listing would.
  std::map<std::string, mods::InstalledMod> ByFile() {
    std::map<std::string, mods::InstalledMod> out;
    auto listed = mod_rows_.ListMods(ctx_, "i");
    EXPECT_TRUE(listed);
    for (const mods::InstalledMod& m : listed.value()) {
      // Cuts the instance folder and the slash after it, leaving keys such as "Mods/oak.zip". This
      // holds only for rows whose path lies under dir_.
      out[m.file_path.substr(dir_.size() + 1)] = m;
    }
    return out;
  }

  std::string dir_ = root_ + "/instances/i";
  mods::Service service_{ModServicePorts()};
};

TEST_F(ModsTest, ListingFollowsWhatTheUserDidToTheFolders) {
  Zip("Mods/oak.zip", "oak", "Oak");
  Zip("Mods/birch.zip", "birch", "Birch");
  // The two names differ only in case and must give two records, so the test needs a file system
  // that tells case apart.
  Zip("Mods/A.zip", "upper", "Upper");
  Zip("Mods/a.zip", "lower", "Lower");
  auto first = service_.ListMods(ctx_, "i");
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_EQ(first->size(), 4u);
  std::map<std::string, mods::InstalledMod> rows = ByFile();
  mods::InstalledMod oak = rows["Mods/oak.zip"];
  EXPECT_EQ(oak.name, "Oak");
  EXPECT_EQ(oak.source, "local");
  // A file found in the folder has no install time of its own, so the record takes the file's
  // modification time, down to the nanoseconds.
  struct stat info;
  ASSERT_EQ(::stat((dir_ + "/Mods/oak.zip").c_str(), &info), 0);
  EXPECT_EQ(oak.installed_at,
            base::Time(std::chrono::seconds(info.st_mtim.tv_sec) +
                       std::chrono::nanoseconds(info.st_mtim.tv_nsec)));

  // Bound to the catalog, as an install from it would have left them.
  for (const char* rel : {"Mods/oak.zip", "Mods/birch.zip"}) {
    // Starts from the row the listing made, so the id stays the same and only the source and the
    // managed flag change.
    mods::InstalledMod bound = rows[rel];
    bound.source = "moddb:1:" + bound.name;
    bound.managed = true;
    ASSERT_TRUE(mod_rows_.SaveMod(ctx_, bound));
  }
  // Two moves with different results. The same file name in the other folder is taken as the user
  // disabling the mod: id and source survive and enabled turns false. A new name is taken as
  // another file, so the record is local again. The fixture makes only "Mods", so "ModsDisabled"
  // has to exist from the first listing or the rename throws.
  fs::rename(dir_ + "/Mods/oak.zip", dir_ + "/ModsDisabled/oak.zip");
  fs::rename(dir_ + "/Mods/birch.zip", dir_ + "/Mods/birch-renamed.zip");
  auto second = service_.ListMods(ctx_, "i");
  ASSERT_TRUE(second) << second.error().Text();
  rows = ByFile();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows["ModsDisabled/oak.zip"].id, oak.id);
  EXPECT_EQ(rows["ModsDisabled/oak.zip"].source, "moddb:1:Oak");
  EXPECT_FALSE(rows["ModsDisabled/oak.zip"].enabled);
  EXPECT_EQ(rows["Mods/birch-renamed.zip"].source, "local");
  EXPECT_EQ(rows["Mods/A.zip"].name, "Upper");
  EXPECT_EQ(rows["Mods/a.zip"].name, "Lower");
  // Picking up changes from the folders publishes no event, not even for new or moved files.
  EXPECT_TRUE(events_.Events().empty());

  // A missing instance folder is not read as four deleted mods: the listing warns and returns the
  // stored records, so a folder that comes back finds its bindings intact.
  fs::remove_all(dir_);
  testsupport::LogRecorder log;
  auto kept = service_.ListMods(ctx_, "i");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 4u);
  EXPECT_TRUE(log.Contains(
      base::log::kWarn,
      "instance directory is missing; keeping the stored mod records"));
  EXPECT_FALSE(fs::exists(dir_)) << "the folder is not made again";
}

TEST_F(ModsTest, InstallsRecordTheirOperationsWithoutEvents) {
  Zip("../src/a.zip", "a", "A");
  Zip("../src/b.zip", "b", "B");
  const std::string src = root_ + "/instances/src/";
  // The four paths cover three outcomes: two new files, a repeat whose name is taken by the time
  // it is reached, and an empty path. One bad entry does not fail the call.
  auto result = service_.InstallModFiles(
      ctx_, "i", {src + "a.zip", src + "b.zip", src + "a.zip", ""});
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->installed, (std::vector<std::string>{"a.zip", "b.zip"}));
  EXPECT_EQ(result->skipped, (std::vector<std::string>{"a.zip"}));
  ASSERT_EQ(result->failed.size(), 1u);
  EXPECT_EQ(result->failed[0].error, "empty path");

  auto ops = operations_.List(ctx_);
  ASSERT_TRUE(ops);
  // Three operations for four paths: the empty path is turned down without one. The repeat is
  // "skipped" in the result, yet its operation is recorded as failed.
  ASSERT_EQ(ops->size(), 3u);
  int failed = 0;
  for (const operations::Operation& op : *ops) {
    EXPECT_EQ(op.type, "mod_install");
    if (op.status == "failed") {
      ++failed;
      EXPECT_EQ(op.error_code, "MOD_INSTALL_FAILED");
      EXPECT_EQ(op.error_message, "mod file already exists");
    }
  }
  EXPECT_EQ(failed, 1);
  // The operations manager holds the same recorder, so an "operation:" event would show up here;
  // an install has to keep its operations quiet.
  for (const std::string& name : events_.Names()) {
    EXPECT_FALSE(name.starts_with("operation:")) << name;
  }
  EXPECT_EQ(ByFile().size(), 2u);

  // A held instance refuses; a running game does not.
  mutations::Slot::Acquired held =
      slot_.TryAcquire("i", "snapshot-reservation");
  // The slot lies beneath the registry that the service uses as its lock, so holding it here
  // blocks the install below until it is released.
  ASSERT_TRUE(held.release);
  Zip("../src/c.zip", "c", "C");
  auto refused = service_.InstallModFile(ctx_, "i", src + "c.zip", "", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(errs::CodeOf(refused.error()), errs::kSnapshotInProgress);
  held.release();
  // The source file was left in place by the refusal, so the same install can be tried again, now
  // with a game registered as running.
  registry_.Start("i", launching::RunningGame{});
  auto running = service_.InstallModFile(ctx_, "i", src + "c.zip", "", "");
  EXPECT_TRUE(running) << running.error().Text();
  registry_.Stop("i");
}

// Guards files outside the instance against a stored path that leads there.
TEST_F(ModsTest, ARowThatLeavesTheInstanceOnlyLosesItsRow) {
  WriteFile(root_ + "/canary.zip", "canary");
  mods::InstalledMod row;
  row.id = "m";
  row.instance_id = "i";
  row.name = "Canary";
  row.file_name = "canary.zip";
  // From instances/i/Mods the three steps up lead to the data root, so the path begins with the
  // instance folder as text but names the canary written above.
  row.file_path = dir_ + "/Mods/../../../canary.zip";
  row.source = "local";
  ASSERT_TRUE(mod_rows_.SaveMod(ctx_, row));
  auto enabled = service_.SetModEnabled(ctx_, "m", false);
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().Text(),
            "mod file is outside the instance's mod folders");
  // Deleting succeeds where disabling was refused: the row goes, so the user can get rid of it,
  // but the file it names is left alone. The one event shows that the refused change published
  // nothing.
  ASSERT_TRUE(service_.DeleteMod(ctx_, "m", false));
  EXPECT_EQ(testsupport::ReadFile(root_ + "/canary.zip"), "canary");
  EXPECT_FALSE(mod_rows_.GetMod(ctx_, "m"));
  EXPECT_EQ(events_.Names(), (std::vector<std::string>{"mod:removed"}));
}

// Both the installer and the listing write rows for files in "Mods", so a listing that sees a file
// before its install is recorded could add a second row for it.
TEST_F(ModsTest, ListingWhileInstallingKeepsOneRecordPerFile) {
  const std::string src = root_ + "/instances/src/";
  constexpr int kFiles = 50;
  for (int n = 0; n < kFiles; ++n) {
    Zip("../src/m" + std::to_string(n) + ".zip", "m" + std::to_string(n), "M");
  }
  std::atomic<bool> done{false};
  // Uses EXPECT, not ASSERT: a fatal failure would return from the lambda before `done` is set,
  // and the loop below would never end.
  std::thread installer([&] {
    for (int n = 0; n < kFiles; ++n) {
      auto installed = service_.InstallModFile(
          ctx_, "i", src + "m" + std::to_string(n) + ".zip", "", "");
      EXPECT_TRUE(installed) << installed.error().Text();
    }
    done = true;
  });
  int listings = 0;
  // The second condition ensures at least one listing even if the installer finishes before the
  // loop begins.
  while (!done || listings == 0) {
    auto listed = service_.ListMods(ctx_, "i");
    EXPECT_TRUE(listed) << listed.error().Text();
    ++listings;
  }
  // Joined before the final listing, so that no install is still under way when the records are
  // counted.
  installer.join();
  auto final_list = service_.ListMods(ctx_, "i");
  ASSERT_TRUE(final_list);
  std::set<std::string> paths;
  // The set folds equal paths together, so 50 records with 50 distinct paths mean one record for
  // each file, with none missing or doubled.
  for (const mods::InstalledMod& m : *final_list) paths.insert(m.file_path);
  EXPECT_EQ(final_list->size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(paths.size(), static_cast<size_t>(kFiles));
}

// The adapter is given only a folder, with no rows behind it, and reads the ids from the zips. "
// OptiTime " is found as "optitime", so spaces and case in the metadata do not matter, while a mod
// in "ModsDisabled" does not count.
TEST(EnabledModAdapterTest, LooksOnlyAtEnabledMods) {
  testsupport::TextTempDir tmp;
  fs::create_directories(tmp.path() + "/Mods");
  WriteArchive(tmp.path() + "/Mods/opti.zip",
               {{"modinfo.json", R"({"modid":" OptiTime "})"}});
  fs::create_directories(tmp.path() + "/ModsDisabled");
  WriteArchive(tmp.path() + "/ModsDisabled/other.zip",
               {{"modinfo.json", R"({"modid":"other"})"}});
  EnabledModAdapter adapter;
  EXPECT_TRUE(*adapter.HasEnabledMod(tmp.path(), "optitime"));
  EXPECT_FALSE(*adapter.HasEnabledMod(tmp.path(), "other"));
}

}  // namespace
}  // namespace kestrune::app
