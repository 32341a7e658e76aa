/*
 * Runs ReadFile on real files in a fresh temporary folder for each test, plus one /proc entry. The
 * cases cover content longer than the read buffer, links, empty files and the two kinds of
 * failure: missing, and present but unreadable.
 */
#include "base/file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/fserror.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "base-file-XXXXXX");
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and tmpl
    // then holds the real path.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(ReadFileTest, ReadsEveryByteThroughALink) {
  // Longer than one read, with a NUL and no final newline.
  std::string bytes(100 * 1024, 'k');
  // The NUL would cut the content short if it were handled as a C string. At 102400 bytes the file
  // needs at least seven reads of 16384.
  bytes[10] = '\0';
  bytes.back() = 'z';
  const std::string path = Write("data.bin", bytes);
  fs::create_symlink(path, dir_ / "link");

  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(ReadFile((dir_ / "link").string()), bytes);
  EXPECT_EQ(ReadFile(Write("empty", "")), "");
}

TEST_F(ReadFileTest, ReadsAProcEntryThatReportsNoSize) {
  Result<std::string> stat = ReadFile("/proc/self/stat");
  ASSERT_TRUE(stat) << stat.error().Text();
  EXPECT_TRUE(stat->starts_with(std::to_string(::getpid()) + " ("));
}

TEST_F(ReadFileTest, FailuresNameThePathAndTellMissingApart) {
  const std::string missing = (dir_ / "missing").string();
  // The link itself exists but its target does not, so open fails just as it does for a missing
  // file.
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  for (const std::string& path : {missing, (dir_ / "dangling").string()}) {
    Result<std::string> read = ReadFile(path);
    ASSERT_FALSE(read);
    EXPECT_TRUE(Is(read.error(), kErrNotExist)) << read.error().Text();
    EXPECT_NE(read.error().Text().find(path), std::string::npos);
  }

  // A folder opens but cannot be read: a failure, not a missing file.
  Result<std::string> folder = ReadFile(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_FALSE(Is(folder.error(), kErrNotExist));
  EXPECT_NE(folder.error().Text().find(dir_.string()), std::string::npos);
}

}  // namespace
}  // namespace base
