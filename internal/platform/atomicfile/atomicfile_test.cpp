/*
 * Exercises Write against a real temporary folder: modes under extreme umasks, replacement of an
 * existing file, refusal of links and folders, and a write that fails midway. The tests check both
 * the returned error and what is left on disk, with TempLeft searching the whole tree for
 * leftovers. Two of them change process-wide settings and restore these before their first
 * assertion on the outcome.
 */
#include "internal/platform/atomicfile/atomicfile.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace kestrune::platform::atomicfile {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  static std::string Read(const fs::path& p) {
    return testsupport::ReadFile(p);
  }
  static mode_t ModeOf(const fs::path& p) {
    // lstat reports on the name itself, not on what a link points to. The mask 07777 keeps the
    // set-id and sticky bits, so equality with 0600 also shows that none of those is set.
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // True when a temporary file of a write was left behind anywhere below.
  bool TempLeft() const {
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with(kTempPrefix)) return true;
    }
    return false;
  }

  testsupport::TempDir tmp_{"atomicfile"};
  // Initialised from tmp_, so it must stay declared after it.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(AtomicFileTest, CreatesParentsAndOwnerOnlyFileWhateverTheUmask) {
  mode_t old = ::umask(0);  // the widest umask must not widen the modes
  fs::path target = dir_ / "a" / "b" / "state.json";
  auto st = Write(target, "{\"x\":1}");
  ::umask(0277);  // nor may the narrowest narrow them
  // With umask 0277, a plain mkdir with 0700 would give 0500 and a plain create with 0600 would
  // give 0400. The expected modes are reached only if they are set again after creation.
  auto st2 = Write(dir_ / "c" / "other.json", "y");
  ::umask(old);
  // Asserted after the umask is restored: a failing ASSERT leaves the function at once, and later
  // tests would inherit the altered umask.
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_TRUE(st2) << st2.error().Text();
  EXPECT_EQ(Read(target), "{\"x\":1}");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(ModeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "a" / "b"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "c"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "c" / "other.json"), 0600u);
  EXPECT_FALSE(TempLeft());
}

TEST_F(AtomicFileTest, ReplacesContentAndReappliesMode) {
  // The old text is longer than the new, so a write that reused the file without truncating it
  // would leave a tail behind.
  fs::path target = dir_ / "f.txt";
  { std::ofstream(target) << "old content that is longer"; }
  fs::permissions(target, fs::perms(0644));
  ASSERT_TRUE(Write(target, "new"));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_FALSE(TempLeft());
}

TEST_F(AtomicFileTest, RefusesUnsafeParentsAndTargets) {
  fs::create_directory(dir_ / "real");
  // MakeDirs lets this linked parent through, as the expected text shows; the refusal comes from
  // opening the parent with O_NOFOLLOW.
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  { std::ofstream(dir_ / "real" / "victim") << "keep"; }
  fs::create_symlink(dir_ / "real" / "victim", dir_ / "real" / "link");
  fs::create_directory(dir_ / "real" / "folder");
  { std::ofstream(dir_ / "plain") << "file"; }

  struct Case {
    fs::path target;
    std::string text;
  } cases[] = {
      {dir_ / "linked" / "x", "atomic file parent is not a safe directory"},
      {dir_ / "real" / "link", "atomic file target is not a regular file"},
      {dir_ / "real" / "folder", "atomic file target is not a regular file"},
  };
  for (const auto& c : cases) {
    auto st = Write(c.target, "data");
    ASSERT_FALSE(st) << c.target;
    // The exact text is compared, which tells a refused parent from a refused target.
    EXPECT_EQ(st.error().Text(), c.text) << c.target;
  }
  // A parent that is a file cannot be created as a folder.
  auto st = Write(dir_ / "plain" / "x", "data");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("create parent directory: "))
      << st.error().Text();

  // The link's destination must be unchanged, and the link must still be a link rather than have
  // been replaced by a new file.
  EXPECT_EQ(Read(dir_ / "real" / "victim"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "real" / "x"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "real" / "link"));
  EXPECT_FALSE(TempLeft());
}

TEST_F(AtomicFileTest, FailedWriteLeavesTargetAndNoTemporaryFile) {
  fs::path target = dir_ / "f.txt";
  ASSERT_TRUE(Write(target, "before"));
  // A file-size limit makes the write itself fail, even for root.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves write
  // to fail with EFBIG.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 4096 bytes against a limit of 1024, so the failure comes when the temporary file already
  // exists and the cleanup has something to remove.
  auto st = Write(target, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // The limit holds for files the whole process writes, test logs included, so it is lifted before
  // anything is asserted.
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("write temporary file: "))
      << st.error().Text();
  EXPECT_EQ(Read(target), "before");
  EXPECT_FALSE(TempLeft());
}

}  // namespace
}  // namespace kestrune::platform::atomicfile
