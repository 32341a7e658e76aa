/*
 * Exercises folder allocation and log hardening on real temporary folders, checking both the
 * returned errors and what is left on disk. The allocation tests build a Storage with a stub
 * layout, take an allocation, sometimes disturb the folder, then roll back, commit or drop it and
 * compare what remains. The hardening tests prepare a log tree or one odd entry, run HardenLogs
 * and check modes and error texts. Each test makes its own temporary folder and, where it needs
 * one, its own Storage, so neither files nor a held lock pass from one test to the next.
 */
#include "internal/platform/instancedirectory/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "internal/errs/errs.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::instancedirectory {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Lists everything below the root as relative paths, folders with a trailing slash, so that a
// whole folder state compares as one set. A missing root gives the same empty set as an empty
// folder; a test that must tell the two apart checks for existence itself.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    out.insert(e.is_directory() ? rel + "/" : rel);
  }
  return out;
}

// The layout stub makes two empty mod folders and reports success. Storage holds a semaphore and
// can be neither copied nor moved, so it has to be returned as an unnamed temporary, which is
// built directly in the caller's variable.
Storage MakeStorage() {
  return Storage([](const std::string& dir) {
    fs::create_directories(dir + "/Mods");
    fs::create_directories(dir + "/ModsDisabled");
    return base::Ok();
  });
}

TEST(StorageTest, AllocationMarksTheFolderAndRollbackUndoesOnlyItsOwnWork) {
  struct Case {
    std::string name;
    std::vector<std::string> before;  // files in the folder beforehand
    // Runs between the allocation and its rollback; null leaves the folder as allocated.
    std::function<void(const fs::path& dir)> meanwhile;
    std::set<std::string> after_rollback;  // of the instance folder
  };
  // Rollback may take away only what the allocation made and nobody has used since. With
  // "Mods/a.zip" there beforehand, Mods stays while the new ModsDisabled, Logs and marker go. Once
  // a file lands in the new Logs, that folder stays as well. In the last case the folder is gone
  // from its path, so the tree is empty and rollback must still succeed.
  std::vector<Case> cases = {
      {"new folder", {}, nullptr, {}},
      {"adopted with files",
       {"saves/world.vcdbs", "Mods/a.zip"},
       nullptr,
       {"Mods/", "Mods/a.zip", "saves/", "saves/world.vcdbs"}},
      {"adopted, a new sub-folder got files",
       {"keep"},
       [](const fs::path& dir) { WriteFile(dir / "Logs/client.log", "x"); },
       {"Logs/", "Logs/client.log", "keep"}},
      {"adopted, marker replaced",
       {"keep"},
       [](const fs::path& dir) {
         // Kept alive elsewhere, so the new file cannot reuse its inode.
         fs::rename(dir / ".kestrune-instance", dir / "old");
         // This marker is not the file the allocation wrote, so rollback must leave it, and the
         // renamed original stays too, as "old".
         WriteFile(dir / ".kestrune-instance", "other");
       },
       {".kestrune-instance", "keep", "old"}},
      {"new folder moved away meanwhile",
       {},
       [](const fs::path& dir) { fs::rename(dir, dir.string() + "-moved"); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    fs::path dir = tmp / "deep/parents/inst";
    for (const std::string& f : c.before) WriteFile(dir / f, "x");
    Storage storage = MakeStorage();
    auto allocation = storage.Allocate(dir.string(), "id-1");
    ASSERT_TRUE(allocation) << allocation.error().Text();
    EXPECT_EQ((*allocation)->Directory(), dir.string());
    EXPECT_EQ(ReadFile(dir / ".kestrune-instance"), "id-1");
    EXPECT_EQ(ModeOf(dir / ".kestrune-instance"), 0600u);
    EXPECT_EQ(ModeOf(dir / "Logs"), 0700u);
    // Calling an empty std::function would throw, hence the test.
    if (c.meanwhile) c.meanwhile(dir);
    ASSERT_TRUE((*allocation)->Rollback());
    EXPECT_EQ(Tree(dir), c.after_rollback);
    EXPECT_TRUE(fs::is_directory(tmp / "deep/parents")) << "parents stay";
    // Tree cannot tell a removed folder from an empty one, so the undisturbed new folder is
    // checked for being gone altogether.
    if (c.before.empty() && !c.meanwhile) {
      EXPECT_FALSE(fs::exists(dir));
    }
    // The parent folder is searched because a name starting with ".kestrune-rollback-" would lie
    // beside the instance folder, where Tree(dir) does not look.
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(tmp / "deep/parents")) {
      beside.insert(e.path().filename().string());
    }
    for (const std::string& name : beside) {
      EXPECT_FALSE(name.starts_with(".kestrune-rollback-")) << name;
    }
    // Once finished, an allocation accepts further Rollback and Commit calls without effect.
    EXPECT_TRUE((*allocation)->Rollback()) << "a second rollback does nothing";
    (*allocation)->Commit();
  }
}

TEST(StorageTest, AMarkerClashTouchesNothing) {
  // The marker alone must be enough for a refusal, whether or not the folder holds anything else.
  for (bool with_files : {false, true}) {
    testsupport::TempDir tmp;
    WriteFile(tmp / "inst/.kestrune-instance", "other-id");
    if (with_files) WriteFile(tmp / "inst/world", "x");
    // Comparing with this set later shows that no Mods, ModsDisabled or Logs was created before
    // the refusal.
    std::set<std::string> before = Tree(tmp / "inst");
    Storage storage = MakeStorage();
    auto allocation = storage.Allocate((tmp / "inst").string(), "id-1");
    ASSERT_FALSE(allocation);
    EXPECT_EQ(errs::CodeOf(allocation.error()), "INSTANCE_DIRECTORY_CONFLICT");
    EXPECT_EQ(allocation.error().Text(),
              "INSTANCE_DIRECTORY_CONFLICT: The directory is already used by "
              "another instance");
    EXPECT_EQ(Tree(tmp / "inst"), before);
    EXPECT_EQ(ReadFile(tmp / "inst/.kestrune-instance"), "other-id");
  }
}

// Allocate waits for the lock, so if a commit or a dropped allocation failed to release it, the
// next Allocate here would hang instead of reporting an error.
TEST(StorageTest, CommitKeepsEverythingAndTheLockPassesOn) {
  testsupport::TempDir tmp;
  Storage storage = MakeStorage();
  auto first = storage.Allocate((tmp / "a").string(), "a");
  ASSERT_TRUE(first);
  (*first)->Commit();
  (*first)->Commit();
  ASSERT_TRUE((*first)->Rollback()) << "rollback after commit does nothing";
  EXPECT_TRUE(fs::exists(tmp / "a/.kestrune-instance"));
  {
    // The end of this scope destroys the allocation without a commit, which has to undo the folder
    // and free the lock.
    auto dropped = storage.Allocate((tmp / "b").string(), "b");
    ASSERT_TRUE(dropped);
  }
  EXPECT_FALSE(fs::exists(tmp / "b")) << "a dropped allocation rolls back";
  auto third = storage.Allocate((tmp / "c").string(), "c");
  ASSERT_TRUE(third) << "and released the lock";
  (*third)->Commit();
}

TEST(StorageTest, AFolderThatIsALinkIsRefused) {
  testsupport::TempDir tmp;
  fs::create_directories(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  Storage storage = MakeStorage();
  auto allocation = storage.Allocate((tmp / "link").string(), "id");
  ASSERT_FALSE(allocation);
  EXPECT_EQ(allocation.error().Text(), "instance directory is a symlink");
  // Nothing may have been created through the link.
  EXPECT_TRUE(fs::is_empty(tmp / "real"));
}

TEST(HardenLogsTest, RestrictsTheTreeAndRefusesLinksAndSpecialFiles) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "inst/Logs/a.log", "x");
  WriteFile(tmp / "inst/Logs/sub/b.log", "x");
  // Set explicitly, so that the starting mode does not depend on the umask.
  fs::permissions(tmp / "inst/Logs/sub", fs::perms(0755));
  ASSERT_TRUE(HardenLogs((tmp / "inst/Logs").string()));
  EXPECT_EQ(ModeOf(tmp / "inst/Logs"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "inst/Logs/sub"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "inst/Logs/a.log"), 0600u);
  EXPECT_EQ(ModeOf(tmp / "inst/Logs/sub/b.log"), 0600u);

  WriteFile(tmp / "target", "t");
  fs::permissions(tmp / "target", fs::perms(0644));
  fs::create_symlink(tmp / "target", tmp / "inst/Logs/sub/z-link");
  // Loosened again so that the 0600 expected below can only come from the failing run. The link
  // lies inside sub, and a.log is expected to be handled before it.
  fs::permissions(tmp / "inst/Logs/a.log", fs::perms(0644));
  auto linked = HardenLogs((tmp / "inst/Logs").string());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Text(), "log path contains a symlink");
  EXPECT_EQ(ModeOf(tmp / "target"), 0644u) << "the link's target is unchanged";
  EXPECT_EQ(ModeOf(tmp / "inst/Logs/a.log"), 0600u)
      << "entries before the link are already restricted";
  // Removed so that the fifo is the only entry left to refuse.
  fs::remove(tmp / "inst/Logs/sub/z-link");

  ASSERT_EQ(::mkfifo((tmp / "inst/Logs/fifo").c_str(), 0644), 0);
  auto fifo = HardenLogs((tmp / "inst/Logs").string());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Text(), "log path contains a non-regular file");

  // Here the parent of Logs is the link, which gives a different error from a link at or below the
  // log folder.
  fs::create_directory_symlink(tmp / "inst", tmp / "linked-root");
  EXPECT_EQ(HardenLogs((tmp / "linked-root/Logs").string()).error().Text(),
            "instance root is not a regular directory");
  fs::remove(tmp / "inst/Logs/fifo");
  fs::create_directory_symlink(tmp / "inst/Logs", tmp / "inst/LinkedLogs");
  EXPECT_EQ(HardenLogs((tmp / "inst/LinkedLogs").string()).error().Text(),
            "log path contains a symlink");
}

TEST(HardenLogsTest, TheLogFolderItselfIsMadeRestrictedOrRefused) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& logs)> make;
    std::string error;  // empty: hardened
    // 0 skips the mode check, as for the dangling link, which leads to no file.
    mode_t mode = 0;    // of Logs afterwards
  };
  // A plain file in place of the folder is accepted and gets the file mode 0600, while the refused
  // fifo keeps its 0644.
  std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, "", 0700},
      {"open to all",
       [](const fs::path& logs) {
         fs::create_directory(logs);
         fs::permissions(logs, fs::perms(0777));
       },
       "", 0700},
      {"a file",
       [](const fs::path& logs) {
         WriteFile(logs, "x");
         fs::permissions(logs, fs::perms(0644));
       },
       "", 0600},
      {"a fifo",
       [](const fs::path& logs) { ASSERT_EQ(::mkfifo(logs.c_str(), 0644), 0); },
       "log path contains a non-regular file", 0644},
      {"a dangling link",
       [](const fs::path& logs) { fs::create_symlink("/nowhere/Logs", logs); },
       "log path contains a symlink", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    fs::create_directory(tmp / "inst");
    fs::path logs = tmp / "inst/Logs";
    c.make(logs);
    base::Status hardened = HardenLogs(logs.string());
    if (c.error.empty()) {
      EXPECT_TRUE(hardened) << hardened.error().Text();
    } else {
      ASSERT_FALSE(hardened);
      EXPECT_EQ(hardened.error().Text(), c.error);
    }
    if (c.mode != 0) {
      EXPECT_EQ(ModeOf(logs), c.mode);
    }
    // Creating the missing log folder must not follow the dangling link to its target.
    EXPECT_FALSE(fs::exists("/nowhere/Logs"));
  }
  // Only the log folder itself is created when missing; a missing parent is an error and stays
  // missing.
  testsupport::TempDir tmp;
  base::Status missing_root = HardenLogs((tmp / "gone/Logs").string());
  ASSERT_FALSE(missing_root);
  EXPECT_EQ(missing_root.error().Text(),
            "lstat " + (tmp / "gone").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(tmp / "gone"));
}

// Logs the game left readable are restricted; those already restricted
// stay as they are, and a special file is found among them.
TEST(HardenLogsTest, OnlyLogsThatAreNotYetRestrictedChange) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "inst/Logs/kept.log", "k");
  WriteFile(tmp / "inst/Logs/open.log", "o");
  fs::permissions(tmp / "inst/Logs/kept.log", fs::perms(0600));
  fs::permissions(tmp / "inst/Logs/open.log", fs::perms(0666));
  // A chmod updates the change time even when the mode stays the same, so equal times down to the
  // nanosecond show that no chmod was made.
  struct stat before;
  ASSERT_EQ(::stat((tmp / "inst/Logs/kept.log").c_str(), &before), 0);
  ASSERT_TRUE(HardenLogs((tmp / "inst/Logs").string()));
  EXPECT_EQ(ModeOf(tmp / "inst/Logs/open.log"), 0600u);
  struct stat after;
  ASSERT_EQ(::stat((tmp / "inst/Logs/kept.log").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec)
      << "an already restricted log is not touched";

  // The fifo already has mode 0600, so skipping restricted entries by mode alone, without looking
  // at their type, would miss it.
  ASSERT_EQ(::mkfifo((tmp / "inst/Logs/pipe").c_str(), 0600), 0);
  auto special = HardenLogs((tmp / "inst/Logs").string());
  ASSERT_FALSE(special);
  EXPECT_EQ(special.error().Text(), "log path contains a non-regular file");
}

TEST(LaunchLogsTest, OpenCreatesExclusivelyAndLeavesAnExistingLogAlone) {
  testsupport::TempDir tmp;
  LaunchLogs logs;
  // The temporary folder plays the instance root here, and Logs is created by this call.
  ASSERT_TRUE(logs.Harden((tmp / "Logs").string()));
  std::string path = (tmp / "Logs/launch.log").string();
  auto file = logs.Open(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(::write(file->Get(), "Executing", 9), 9);
  ASSERT_TRUE(file->Close(path));
  EXPECT_EQ(ModeOf(path), 0600u);
  // The second open must fail without truncating, which the unchanged content confirms.
  EXPECT_FALSE(logs.Open(path));
  EXPECT_EQ(ReadFile(path), "Executing");
}

}  // namespace
}  // namespace kestrune::platform::instancedirectory
