/*
 * Runs the path rules and the removals against real files in a temporary data folder. Install
 * makes a marked version folder through the code under test; the tests then change markers, add
 * links or start a process to provoke refusals. Refusals by path or marker are compared by their
 * full text, which tells "outside" from "not owned", and the files are then checked to be still
 * there.
 */
#include "internal/platform/versionfs/versionfs.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/errs/errs.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::versionfs {
namespace {

namespace fs = std::filesystem;

// Covers both sides of each rule: "COM0" stays because device numbers start at 1, and "partial"
// stays because it lacks the dot of the reserved ending. "1.0.PARTIAL" is encoded because that
// ending is compared in lower case.
TEST(SafeSegmentTest, KeepsPlainNamesAndEncodesTheRest) {
  struct Case {
    std::string id;
    std::string segment;
  };
  for (const Case& c : std::vector<Case>{
           {"1.21.0-rc.1", "1.21.0-rc.1"},
           {"CON", "~Q09O"},
           {"com1.txt", "~Y29tMS50eHQ"},
           {"COM0", "COM0"},
           {"lpt9", "~bHB0OQ"},
           {"my version", "~bXkgdmVyc2lvbg"},
           {"1.0.", "~MS4wLg"},
           {"", "~"},
           {".", "~Lg"},
           {"..", "~Li4"},
           {"a/b", "~YS9i"},
           {"a\\b", "~YVxi"},
           {"1.0.partial", "~MS4wLnBhcnRpYWw"},
           {"1.0.PARTIAL", "~MS4wLlBBUlRJQUw"},
           {"partial", "partial"},
       }) {
    EXPECT_EQ(SafeSegment(c.id), c.segment) << c.id;
  }
}

class FilesystemTest : public ::testing::Test {
 protected:
  // The root has to exist beforehand: RemoveVersion opens it, and the class creates no folders.
  void SetUp() override { fs::create_directories(root_); }

  // Creates the folder before the marker, as WriteMarker requires. It uses EXPECT because the
  // ASSERT macros return without a value and cannot stand in a function that returns a string.
  std::string Install(const std::string& id) {
    const std::string dir = files_.VersionPath(id);
    fs::create_directories(dir);
    std::ofstream(dir + "/vintagestory") << "game";
    EXPECT_TRUE(files_.WriteMarker(dir, id));
    return dir;
  }

  // The order matters: members are initialised as declared, and each of the next two is built from
  // the one before.
  testsupport::TempDir tmp_;
  std::string root_ = (tmp_ / "data").string();
  Filesystem files_{root_};
};

TEST_F(FilesystemTest, PathsAndMarker) {
  EXPECT_EQ(files_.VersionPath("1.0"), root_ + "/versions/1.0");
  // The slash makes the ID not plain, so its four bytes are encoded as one segment and cannot
  // climb out of "versions".
  EXPECT_EQ(files_.VersionPath("../x"), root_ + "/versions/~Li4veA");
  EXPECT_EQ(files_.DownloadPath("a.tar.gz"), root_ + "/downloads/a.tar.gz");
  const std::string dir = Install("1.0");
  EXPECT_EQ(testsupport::ReadFile(dir + "/" + kMarkerFile), "1.0");
  struct stat st;
  ASSERT_EQ(::stat((dir + "/" + kMarkerFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(files_.ExecutableExists(dir + "/vintagestory"));
  EXPECT_FALSE(files_.ExecutableExists(dir));
  EXPECT_FALSE(files_.ExecutableExists(""));

  ASSERT_EQ(::chmod((dir + "/vintagestory").c_str(), 0640), 0);
  ASSERT_TRUE(files_.MakeExecutable(dir + "/vintagestory"));
  ASSERT_EQ(::stat((dir + "/vintagestory").c_str(), &st), 0);
  // From 0640 the owner and the group gain the execute bit and others do not.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(FilesystemTest, RemovesDownloadsAndInstallTargets) {
  const std::string download = files_.DownloadPath("a.zip");
  // Nothing exists yet, not even the downloads folder; removing an absent download still succeeds.
  EXPECT_TRUE(files_.RemoveDownload(download));
  fs::create_directories(fs::path(download).parent_path());
  // Only the partial file is made, so the call must delete it and also accept that the finished
  // file is absent.
  std::ofstream(download + ".partial") << "x";
  EXPECT_TRUE(files_.RemoveDownload(download));
  EXPECT_FALSE(fs::exists(download + ".partial"));

  const std::string dir = Install("1.0");
  auto refused = files_.RemoveInstallTarget(root_ + "/versions", "1.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "VALIDATION_ERROR: Refusing to remove an unexpected game version "
            "directory");
  // The trailing slash is cleaned away before the paths are compared, so this still counts as the
  // derived path.
  EXPECT_TRUE(files_.RemoveInstallTarget(dir + "/", "1.0"));
  EXPECT_FALSE(fs::exists(dir));
  // A second removal of the same folder succeeds, so a cleanup can be repeated.
  EXPECT_TRUE(files_.RemoveInstallTarget(dir, "1.0"));
}

TEST_F(FilesystemTest, RemoveVersionChecksOwnership) {
  const std::string outside_text =
      "VALIDATION_ERROR: Refusing to remove a directory outside the launcher "
      "data folder";
  const std::string foreign_text =
      "VALIDATION_ERROR: Refusing to remove a directory not owned by the "
      "launcher";
  const std::string dir = Install("1.0");
  // One extra newline is enough to make the marker differ from "1.0", so the folder counts as not
  // owned.
  std::ofstream(dir + "/" + kMarkerFile, std::ios::trunc) << "1.0\n";
  fs::create_directories(tmp_ / "elsewhere");
  // The marker matches the ID "x" used below, so only the check of the location can refuse this
  // folder.
  std::ofstream((tmp_ / "elsewhere" / kMarkerFile).string()) << "x";
  // By its text this path lies inside the root; the link shows only when the folder is opened.
  fs::create_directory_symlink(tmp_ / "elsewhere", root_ + "/linked");

  struct Case {
    std::string dir;
    std::string id;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {root_, "1.0", outside_text},
           {tmp_.path().string(), "1.0", outside_text},
           {"/", "1.0", outside_text},
           {root_ + "/../elsewhere", "x", outside_text},
           {root_ + "/linked", "x", outside_text},
           {dir, "1.0", foreign_text},
           {root_ + "/versions/missing", "missing", foreign_text},
       }) {
    auto removed = files_.RemoveVersion(c.dir, c.id);
    ASSERT_FALSE(removed) << c.dir;
    EXPECT_EQ(removed.error().Text(), c.error) << c.dir;
  }
  EXPECT_TRUE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(tmp_ / "elsewhere" / kMarkerFile));

  // Inside the data folder but outside "versions" is fine with the marker.
  const std::string loose = root_ + "/loose";
  fs::create_directories(loose + "/sub");
  // Removing the folder must delete this link and leave its target alone, which the last check
  // confirms.
  fs::create_symlink(tmp_ / "elsewhere", loose + "/sub/link");
  ASSERT_TRUE(files_.WriteMarker(loose, "loose"));
  ASSERT_TRUE(files_.RemoveVersion(loose, "loose"));
  EXPECT_FALSE(fs::exists(loose));
  EXPECT_TRUE(fs::exists(tmp_ / "elsewhere" / kMarkerFile));
}

// The child runs cat with its working folder inside the version; cat blocks on the empty pipe and
// so stays alive during the first removal.
TEST_F(FilesystemTest, RemoveVersionRefusesAFolderAProcessWorksIn) {
  const std::string dir = Install("1.0");
  fs::create_directories(dir + "/sub");
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // If the child kept its copy of the write end, cat would never see the end of its input and the
  // wait below would hang.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addchdir_np(&actions, (dir + "/sub").c_str());
  char cat[] = "/bin/cat";
  char* argv[] = {cat, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, cat, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);

  auto removed = files_.RemoveVersion(dir, "1.0");
  ASSERT_FALSE(removed);
  // No launcher error is found inside, so this is the system error for a busy folder and not a
  // validation refusal.
  EXPECT_EQ(errs::Find(removed.error()), nullptr);
  EXPECT_NE(removed.error().Text().find(std::to_string(child)),
            std::string::npos)
      << removed.error().Text();
  EXPECT_TRUE(fs::exists(dir + "/vintagestory"));

  ::close(in[1]);
  // With the write end closed, cat reads end of file and exits. Waiting for it first makes sure
  // that it no longer holds the folder when the removal is tried again.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(files_.RemoveVersion(dir, "1.0"));
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(FilesystemTest, RemovesTheVersionsRootOnlyWhenEmpty) {
  const std::string a = Install("a");
  const std::string b = Install("b");
  ASSERT_TRUE(files_.RemoveVersion(a, "a"));
  // "b" is still installed, so the folder stays, yet the call reports success.
  ASSERT_TRUE(files_.RemoveVersionsRootIfEmpty(a));
  EXPECT_TRUE(fs::exists(root_ + "/versions"));
  ASSERT_TRUE(files_.RemoveVersion(b, "b"));
  ASSERT_TRUE(files_.RemoveVersionsRootIfEmpty(b));
  EXPECT_FALSE(fs::exists(root_ + "/versions"));
  // The parent here is "elsewhere" and not "versions", so the call returns success without
  // removing anything.
  EXPECT_TRUE(files_.RemoveVersionsRootIfEmpty(root_ + "/elsewhere/x"));
  EXPECT_TRUE(fs::exists(root_));
}

}  // namespace
}  // namespace kestrune::platform::versionfs
