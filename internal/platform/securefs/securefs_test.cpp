/*
 * Runs Apply and MakeDirs on real files in a temporary folder and reads the resulting permission
 * bits back with stat. Each test first sets a known starting mode, so the umask of the run has no
 * part in the outcome. A log recorder in the fixture shows whether Apply changed a mode or found
 * it already right, and one test swaps the fchmod call for failing ones.
 */
#include "internal/platform/securefs/securefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::securefs {
namespace {

namespace fs = std::filesystem;

class SecureFsTest : public ::testing::Test {
 protected:
  // Reads through stat, which follows links, so it is given the real target and not a link. The
  // mask drops the file type bits: a regular file's 0100600 becomes 0600.
  static mode_t ModeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  testsupport::TempDir tmp_{"securefs"};
  // Refers into tmp_, so it has to be declared after it: members are built in order of
  // declaration.
  const fs::path& dir_ = tmp_.path();
  testsupport::LogRecorder log_;
};

TEST_F(SecureFsTest, ApplySetsModeAndLeavesAMatchingPathAlone) {
  fs::path file = dir_ / "f";
  { std::ofstream(file) << "x"; }
  fs::permissions(file, fs::perms(0664));
  ASSERT_TRUE(Apply(file, kFileMode, false));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_TRUE(log_.Records().empty());

  // The bits now match, so ApplyMode returns before any change and logs one debug record; the
  // first call, which did change them, logged nothing.
  ASSERT_TRUE(Apply(file, kFileMode, false));
  auto records = log_.Records();
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.level, base::log::kDebug);
  EXPECT_EQ(r.message, "securefs: owner-only mode already set");
  ASSERT_EQ(r.attrs.size(), 1u);
  EXPECT_EQ(r.attrs[0].key, "path");
  EXPECT_EQ(base::log::ValueText(r.attrs[0].value), file.string());

  fs::permissions(dir_, fs::perms(0755));
  ASSERT_TRUE(Apply(dir_, kDirMode, true));
  EXPECT_EQ(ModeOf(dir_), 0700u);
}

TEST_F(SecureFsTest, ApplyOnMissingPathReturnsTheSystemError) {
  auto st = Apply(dir_ / "missing", kFileMode, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "open " + (dir_ / "missing").string() +
                                   ": No such file or directory");
}

// A link planted where a private file should be must not hand the mode
// change to its target, wherever that lies.
TEST_F(SecureFsTest, ApplyRefusesASymbolicLinkAndLeavesItsTargetAlone) {
  testsupport::TempDir outside{"securefs-outside"};
  fs::path target = outside.path() / "victim";
  { std::ofstream(target) << "x"; }
  fs::permissions(target, fs::perms(0644));
  fs::path link = dir_ / "kestrune.db";
  fs::create_symlink(target, link);
  // The open with O_NOFOLLOW fails before the mode is looked at, so both modes give the same
  // error.
  for (mode_t mode : {kFileMode, kDirMode}) {
    auto st = Apply(link, mode, mode == kDirMode);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(),
              "secure " + link.string() +
                  ": a symbolic link; owner-only access is not applied "
                  "through links");
    EXPECT_EQ(ModeOf(target), 0644u);
  }
  fs::create_directory_symlink(outside.path(), dir_ / "logs");
  fs::permissions(outside.path(), fs::perms(0755));
  EXPECT_FALSE(Apply(dir_ / "logs", kDirMode, true));
  EXPECT_EQ(ModeOf(outside.path()), 0755u);
}

TEST_F(SecureFsTest, AFileSystemWithoutPermissionBitsCountsAsSuccess) {
  fs::path file = dir_ / "f";
  { std::ofstream(file) << "x"; }
  fs::permissions(file, fs::perms(0644));
  // Puts the system's fchmod back even when an ASSERT leaves the test early; the override is
  // global to the process.
  struct Restore {
    ~Restore() { SetFchmodForTesting(nullptr); }
  } restore;
  // The file is at 0644, so the bits differ from 0600 and the replacement is really reached.
  SetFchmodForTesting(+[](int, mode_t) {
    errno = ENOTSUP;
    return -1;
  });
  EXPECT_TRUE(Apply(file, kFileMode, false));
  EXPECT_EQ(ModeOf(file), 0644u);
  SetFchmodForTesting(+[](int, mode_t) {
    errno = EPERM;
    return -1;
  });
  auto st = Apply(file, kFileMode, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "chmod " + file.string() + ": Operation not permitted");
}

TEST_F(SecureFsTest, MakeDirsGivesNewFoldersTheModeWhateverTheUmask) {
  fs::permissions(dir_, fs::perms(0755));
  mode_t old = ::umask(0);
  // The trailing slash yields an empty last path element, which MakeDirs skips.
  auto st = MakeDirs(dir_ / "a" / "b/");
  ::umask(old);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ModeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "a" / "b"), 0700u);
  EXPECT_EQ(ModeOf(dir_), 0755u) << "an existing folder keeps its mode";
  EXPECT_TRUE(MakeDirs(dir_ / "a" / "b")) << "existing folders are fine";

  { std::ofstream(dir_ / "file") << "x"; }
  // Both calls stop at "file": mkdir reports EEXIST, and stat then shows that it is no folder.
  EXPECT_FALSE(MakeDirs(dir_ / "file" / "c"));
  EXPECT_FALSE(MakeDirs(dir_ / "file"));
}

}  // namespace
}  // namespace kestrune::platform::securefs
