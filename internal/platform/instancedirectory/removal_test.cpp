/*
 * Runs the removal functions on real folders and checks both what they delete and what they leave.
 * The fixture points HOME into a temporary tree and lays canary files next to the instance folder;
 * most tests end by checking that these survived. Two tests drop to an unprivileged user, since
 * root would pass over the permission bits they depend on. The pauses between attempts are
 * replaced by callbacks there, so failed attempts are counted without sleeping.
 */
#include "internal/platform/instancedirectory/removal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "internal/platform/instancedirectory/storage.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unprivileged.hpp"

namespace kestrune::platform::instancedirectory {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr std::string_view kNotManaged =
    "VALIDATION_ERROR: The directory is not managed by Kestrune; no files "
    "were deleted";

// A data folder with a home folder beside it and canaries everywhere a
// removal must not reach.
class RemovalTest : public ::testing::Test {
 protected:
  // HOME is copied before it is changed, as TearDown needs the old value. The instance lies inside
  // the data folder, as managed ones do, so a check that goes one level too far up would reach
  // kestrune.db.
  void SetUp() override {
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", (tmp_ / "home").c_str(), 1);
    WriteFile(tmp_ / "home/canary", "x");
    WriteFile(tmp_ / "data/kestrune.db", "x");
    WriteFile(tmp_ / "canary", "x");
    WriteFile(tmp_ / "data/instances/inst/.kestrune-instance", "id");
    WriteFile(tmp_ / "data/instances/inst/world", "x");
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }

  std::string Data() const { return (tmp_ / "data").string(); }
  std::string Inst() const { return (tmp_ / "data/instances/inst").string(); }
  void ExpectCanaries() const {
    EXPECT_TRUE(fs::exists(tmp_ / "home/canary"));
    EXPECT_TRUE(fs::exists(tmp_ / "data/kestrune.db"));
    EXPECT_TRUE(fs::exists(tmp_ / "canary"));
  }

  testsupport::TempDir tmp_;
  std::string old_home_;
};

TEST_F(RemovalTest, InstanceFoldersAvoidWhatRemovalProtectsAndTheSystem) {
  // The links lead to a system tree and to the data folder under harmless names. "etc-link/farm"
  // does not exist, so it is refused only if the existing part of the path is resolved.
  fs::create_directory_symlink("/etc", tmp_ / "etc-link");
  fs::create_directory_symlink(Data(), tmp_ / "data-link");
  for (const std::string& path : std::vector<std::string>{
           "/", "/etc", "/etc/kestrune", "/usr", "/usr/share/games/farm",
           "/bin", "/var", "/home", "/tmp", "/proc/1", Data(),
           tmp_.path().string(), (tmp_ / "home").string(),
           (tmp_ / "etc-link/farm").string(), (tmp_ / "data-link").string()}) {
    auto checked = CheckInstanceFolder(path, Data());
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error().Text(),
              "VALIDATION_ERROR: The instance directory cannot be a system "
              "folder, the home folder, the data folder or a folder holding "
              "one of them")
        << path;
  }
  // Protection reaches upwards, not downwards: folders inside the data folder or the home folder
  // are allowed, though those two themselves are not. The same goes for folders below /var, /home
  // and /media.
  for (const std::string& path : std::vector<std::string>{
           Inst(), (tmp_ / "home/Games/farm").string(),
           (tmp_ / "elsewhere").string(), "/var/games/farm", "/home/ann/farm",
           "/media/ann/disk/farm"}) {
    EXPECT_TRUE(CheckInstanceFolder(path, Data())) << path;
  }
  ExpectCanaries();
}

TEST_F(RemovalTest, ProtectedAndUnmanagedFoldersAreRefused) {
  WriteFile(tmp_ / "unmarked/file", "x");
  struct Case {
    std::string path;
    std::string_view error;
  };
  // The unsafe cases must get their own message even though they carry no marker either, which
  // pins the order of the checks. "/tmp" is refused for its 4 characters, "/proc" as a mount
  // point, and the data folder with a trailing slash only because the path is cleaned first.
  for (const Case& c : std::vector<Case>{
           {"/", "VALIDATION_ERROR: Unsafe deletion path"},
           {"/proc", "VALIDATION_ERROR: Unsafe deletion path"},
           {"/tmp", "VALIDATION_ERROR: Unsafe deletion path"},
           {(tmp_ / "home").string(), "VALIDATION_ERROR: Unsafe deletion path"},
           {Data(), "VALIDATION_ERROR: Unsafe deletion path"},
           {Data() + "/", "VALIDATION_ERROR: Unsafe deletion path"},
           {tmp_.path().string(), "VALIDATION_ERROR: Unsafe deletion path"},
           {(tmp_ / "unmarked").string(), kNotManaged},
           {(tmp_ / "missing").string(), kNotManaged},
       }) {
    auto removed = SafeRemoveAll(c.path, Data(), kMarkerName);
    ASSERT_FALSE(removed) << c.path;
    EXPECT_EQ(removed.error().Text(), c.error) << c.path;
    auto staged = StageDirectoryRemoval(c.path, Data(), kMarkerName);
    // Here the two functions part: removing a missing folder is an error, staging it succeeds with
    // both callbacks empty.
    if (c.path.ends_with("missing")) {
      ASSERT_TRUE(staged) << "a missing folder stages nothing";
      EXPECT_FALSE(staged->restore);
      EXPECT_FALSE(staged->finalize);
    } else {
      EXPECT_FALSE(staged) << c.path;
    }
  }
  ExpectCanaries();
  EXPECT_TRUE(fs::exists(tmp_ / "unmarked/file"));
}

TEST_F(RemovalTest, AManagedFolderGoesWithLinksRemovedAsLinks) {
  // Following either link would delete or change the file outside; only the links themselves may
  // go.
  WriteFile(tmp_ / "outside/keep", "target");
  fs::create_directory_symlink(tmp_ / "outside", Inst() + "/dirlink");
  fs::create_symlink(tmp_ / "outside/keep", Inst() + "/filelink");
  ASSERT_TRUE(SafeRemoveAll(Inst(), Data(), kMarkerName));
  EXPECT_FALSE(fs::exists(Inst()));
  EXPECT_EQ(ReadFile(tmp_ / "outside/keep"), "target");
  ExpectCanaries();
}

TEST_F(RemovalTest, ReadOnlyContentGoesInOneAttempt) {
  WriteFile(Inst() + "/ro/deep/file", "x");
  // The empty string stands for the instance folder itself. The folders change owner because only
  // an owner may widen their modes; the file is not handed over, since deleting it depends on its
  // folder's permissions.
  for (const char* dir : {"", "/ro", "/ro/deep"}) {
    ASSERT_EQ(::chown((Inst() + dir).c_str(), testsupport::kUnprivilegedUser,
                      testsupport::kUnprivilegedUser),
              0);
  }
  ::chmod((Inst() + "/ro/deep/file").c_str(), 0444);
  ::chmod((Inst() + "/ro/deep").c_str(), 0500);
  ::chmod((Inst() + "/ro").c_str(), 0000);
  // The parent must let the user remove the instance folder itself.
  ASSERT_EQ(
      ::chown((tmp_ / "data/instances").c_str(), testsupport::kUnprivilegedUser,
              testsupport::kUnprivilegedUser),
      0);
  ::chmod(tmp_.path().c_str(), 0755);
  // The result and the number of pauses share one int: 0 to 5 would be pauses, 100 a failure. The
  // expected 0 means that the first attempt already repaired the modes 0500 and 0000 of the
  // folders.
  int waits = testsupport::RunUnprivileged([&] {
    int count = 0;
    bool ok = static_cast<bool>(
        RemoveAllReliably(Inst(), [&](base::Duration) { ++count; }));
    return ok ? count : 100;
  });
  EXPECT_EQ(waits, 0);
  EXPECT_FALSE(fs::exists(Inst()));
}

TEST_F(RemovalTest, StagingMovesAsideAndRestoresOrFinalizes) {
  auto staged = StageDirectoryRemoval(Inst(), Data(), kMarkerName);
  ASSERT_TRUE(staged) << staged.error().Text();
  EXPECT_FALSE(fs::exists(Inst()));
  std::vector<std::string> names;
  // The iterator also returns names that begin with a dot, so the staged folder is seen. Exactly
  // one entry shows that the folder was moved, not copied.
  for (const auto& e : fs::directory_iterator(tmp_ / "data/instances")) {
    names.push_back(e.path().filename().string());
  }
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      names[0], std::regex(R"(\.inst\.kestrune-delete-[A-Z2-7]{26})")))
      << names[0];
  ASSERT_TRUE(staged->restore());
  EXPECT_EQ(ReadFile(Inst() + "/world"), "x");

  // A second staging works only because restoring brought back the marker along with the rest.
  auto again = StageDirectoryRemoval(Inst(), Data(), kMarkerName);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->finalize());
  // Nothing may stay behind, neither the instance nor its staged name.
  EXPECT_TRUE(fs::is_empty(tmp_ / "data/instances"));
  ExpectCanaries();
}

TEST_F(RemovalTest, AFolderThatWillNotGoFailsAfterFiveAttempts) {
  // A folder inside a read-only folder of another owner cannot be removed.
  WriteFile(tmp_ / "locked/inst/file", "x");
  ::chmod((tmp_ / "locked").c_str(), 0555);
  ::chmod(tmp_.path().c_str(), 0755);
  std::vector<base::Duration> waits;
  int result = testsupport::RunUnprivileged([&] {
    // The callback stands in for the sleep and records each pause. It is also called after the
    // last attempt, so five failed attempts give five entries, while an unexpected success returns
    // 1.
    auto removed =
        RemoveAllReliably((tmp_ / "locked/inst").string(),
                          [&](base::Duration d) { waits.push_back(d); });
    if (removed) return 1;
    return static_cast<int>(waits.size());
  });
  EXPECT_EQ(result, 5);
  EXPECT_TRUE(fs::exists(tmp_ / "locked/inst/file"));
  ::chmod((tmp_ / "locked").c_str(), 0755);
}

}  // namespace
}  // namespace kestrune::platform::instancedirectory
