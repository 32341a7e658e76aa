// A restore killed at any moment leaves, after the next start's step, the
// instance whole in its old or its restored state, the mod records to
// match, no restore folder beside it, and its operation completed or
// interrupted.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>

#include "internal/app/helpers/file_tree_testing.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testkit::Sums;
namespace sqlitetest = platform::sqlite::sqlitetest;

// Returns what the command printed. A command that ends with an error gets the prefix "failed: ",
// which atoi reads as 0, so the caller's lower limit on the points catches it and shows the text.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (::pclose(pipe) != 0) out = "failed: " + out;
  return out;
}

// Returns the raw wait status, not an exit code, so the caller has to take it apart with the W
// macros. A failed spawn gives -1, which doesn't read as death by a signal.
int RunChild(const std::string& data_root, int point, const char* mode) {
  std::string at = std::to_string(point);
  // The argument list wants writable pointers and a closing null. The number's text lives in a
  // local string, so its buffer is valid until the child has been waited for.
  char* argv[] = {const_cast<char*>(KESTRUNE_RESTORE_CRASH_CHILD),
                  const_cast<char*>(data_root.c_str()), at.data(),
                  const_cast<char*>(mode), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A data folder with instance i1 (its old files and one local mod
// record), a snapshot "s1" of 300 files and four catalog mods, and the
// release files in the shared store.
void MakeTemplate(const fs::path& root) {
  const base::Context ctx;
  const fs::path instance = root / "instances/i1";
  testsupport::WriteFile(instance / ".kestrune-instance", "i1");
  // The sizes run from 50 bytes for f0 to 89 for f39.
  for (int i = 0; i < 40; ++i) {
    testsupport::WriteFile(instance / "old" / ("f" + std::to_string(i)),
                           std::string(50 + i, 'o'));
  }
  testsupport::WriteFile(instance / "Mods/old.zip", "old mod");
  {
    // The block lets go of the database before the caller copies the folder, so no copy is made of
    // a store that is still open here.
    auto db = platform::sqlite::Database::Open((root / "kestrune.db").string());
    ASSERT_TRUE(db);
    platform::sqlite::VersionRows versions(*db);
    ASSERT_TRUE(versions.SaveVersion(ctx, sqlitetest::Version("v1", root)));
    platform::sqlite::InstanceRows instances(*db);
    ASSERT_TRUE(
        instances.SaveInstance(ctx, sqlitetest::Instance("i1", root.string())));
    platform::sqlite::ModRows mods(*db);
    mods::InstalledMod old = sqlitetest::Mod("old", "i1", "old", root.string());
    // This source is how the test tells the old record from the restored ones, which start with
    // "moddb:".
    old.source = "local";
    ASSERT_TRUE(mods.SaveMod(ctx, old));
  }
  const fs::path snapshot = root / "backups/instances/i1/s1";
  snapshots::Manifest manifest;
  // The second format carries the mod list; a first-format snapshot would restore files only and
  // leave the records alone.
  manifest.format_version = 2;
  manifest.id = "s1";
  manifest.instance_id = "i1";
  manifest.instance_name = "Crash";
  manifest.created_at = sqlitetest::At();
  manifest.type = "manual";
  manifest.game_version = "1.21.0";
  for (const char* id : {"1", "2", "3", "4"}) {
    snapshots::Mod mod;
    mod.source = "moddb";
    mod.mod_id = id;
    // Mod 1 gets release r1, which comes back as the record source "moddb:1:r1".
    mod.release_id = std::string("r") + id;
    mod.identifier = std::string("mod") + id;
    mod.version = "1.0.0";
    // Mod 4 is the disabled one, so the killed restores cover both kinds.
    mod.enabled = std::string(id) != "4";
    manifest.mods.push_back(mod);
    // Each release is 4000 times its own digit, so a file swapped for another changes the
    // checksums.
    testsupport::WriteFile(
        root / "cache" / id / ("mod" + std::string(id) + ".zip"),
        std::string(4000, id[0]));
  }
  testsupport::WriteFile(snapshot / "manifest.json",
                         platform::snapshots::EncodeManifest(manifest));
  // Spreads the files over d0 to d6 with growing sizes: f0 is 100 bytes of 'a' in d0, f299 is
  // 11163 bytes of 'n' in d5.
  for (int i = 0; i < 300; ++i) {
    testsupport::WriteFile(
        snapshot / "data" / ("d" + std::to_string(i % 7)) /
            ("f" + std::to_string(i)),
        std::string(100 + i * 37, static_cast<char>('a' + i % 26)));
  }
}

// What is compared after a restart. The sources are a set because the order of the records doesn't
// matter.
struct Outcome {
  std::map<std::string, std::string> sums;
  std::set<std::string> sources;
  std::vector<std::string> siblings;
  std::vector<std::string> statuses;  // "completed" or the error code
};

// What the next start finds and leaves.
Outcome StartAgain(const fs::path& root) {
  Outcome out;
  auto db = platform::sqlite::Database::Open((root / "kestrune.db").string());
  // The empty outcome matches neither the old nor the new checksums, so the test fails on it.
  if (!db) return out;
  const base::Context ctx;
  platform::sqlite::InstanceRows instances(*db);
  // Comes before the reconciling below, which marks operations as interrupted: the restores are
  // settled first, from what the killed run left on disk.
  FinishInterruptedRestores(*db, instances.ListInstances(ctx));
  platform::sqlite::OperationRows operations(*db);
  (void)operations.ReconcileInterruptedOperations(
      ctx, base::Now(), errs::kOperationInterrupted, "interrupted");
  out.sums = Sums(root / "instances/i1");
  platform::sqlite::ModRows mods(*db);
  base::Result<std::vector<mods::InstalledMod>> listed =
      mods.ListMods(ctx, "i1");
  EXPECT_TRUE(listed);
  for (const mods::InstalledMod& mod :
       listed.value_or(std::vector<mods::InstalledMod>{})) {
    out.sources.insert(mod.source);
    // A record is only right if it names a file that is there, whichever state the instance ended
    // in.
    EXPECT_TRUE(fs::exists(mod.file_path)) << mod.file_path;
  }
  // Only i1 lives in this folder, so any other name is something the restore left behind.
  for (const auto& entry : fs::directory_iterator(root / "instances")) {
    if (entry.path().filename() != "i1") {
      out.siblings.push_back(entry.path().filename().string());
    }
  }
  base::Result<std::vector<operations::Operation>> stored =
      operations.ListOperations(ctx, -1);
  EXPECT_TRUE(stored);
  for (const operations::Operation& op :
       stored.value_or(std::vector<operations::Operation>{})) {
    // An operation that is neither completed nor has an error code shows its bare status, which
    // the test then refuses.
    out.statuses.push_back(op.status == "completed"
                               ? op.status
                               : op.error_code.value_or(op.status));
  }
  return out;
}

// A first child runs to the end and prints how many kill points it passed; then one child for each
// point is killed there, on a fresh copy of the template.
TEST(RestoreCrashTest, AKilledRestoreIsOldOrNewWhole) {
  testsupport::TempDir temp("kestrune-restore-crash");
  const fs::path base = temp / "template";
  MakeTemplate(base);
  const std::map<std::string, std::string> old_sums =
      Sums(base / "instances/i1");
  const std::set<std::string> old_sources = {"local"};
  const std::set<std::string> new_sources = {"moddb:1:r1", "moddb:2:r2",
                                             "moddb:3:r3", "moddb:4:r4"};

  for (const char* mode : {"exchange", "renames"}) {
    SCOPED_TRACE(mode);
    // Point 0 means no kill. The probe gives both the number of points and the checksums of a
    // finished restore, separately for each mode, as the two may pass different points.
    const fs::path probe = temp / (std::string("probe-") + mode);
    fs::copy(base, probe, fs::copy_options::recursive);
    std::string printed = Output(std::string(KESTRUNE_RESTORE_CRASH_CHILD) +
                                 " " + probe.string() + " 0 " + mode);
    int points = std::atoi(printed.c_str());
    // A child that failed or printed nothing counts as 0 points, and the loop below would then
    // pass without testing anything.
    ASSERT_GE(points, 20) << printed;
    const std::map<std::string, std::string> new_sums =
        Sums(probe / "instances/i1");
    // If both states looked alike, the choice between them below would prove nothing.
    ASSERT_NE(new_sums, old_sums);

    for (int point = 1; point <= points; ++point) {
      SCOPED_TRACE(point);
      const fs::path run = temp / (std::string(mode) + std::to_string(point));
      fs::copy(base, run, fs::copy_options::recursive);
      int status = RunChild(run.string(), point, mode);
      // A child that ends by itself has not reached its point, so its run would say nothing about
      // a kill.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      Outcome after = StartAgain(run);
      // Files and records have to agree: restored files with the old records, or the other way
      // round, fail.
      if (after.sums == new_sums) {
        EXPECT_EQ(after.sources, new_sources);
      } else {
        EXPECT_EQ(after.sums, old_sums);
        EXPECT_EQ(after.sources, old_sources);
      }
      EXPECT_TRUE(after.siblings.empty());
      // The list may be empty, since a kill can come before the operation is stored.
      for (const std::string& status_text : after.statuses) {
        EXPECT_TRUE(status_text == "completed" ||
                    status_text == errs::kOperationInterrupted)
            << status_text;
      }
      // Keeps the disk use to one run at a time.
      fs::remove_all(run);
    }
  }
}

}  // namespace
}  // namespace kestrune::app
