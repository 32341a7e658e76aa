#include "internal/platform/securefs/securefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "base/log.hpp"

namespace kestrune::platform::securefs {
namespace {

namespace fs = std::filesystem;

struct Recorder : base::log::Handler {
  void Handle(const base::log::Record& r) override {
    std::scoped_lock lock(mu);
    records.push_back(r);
  }
  std::mutex mu;
  std::vector<base::log::Record> records;
};

class SecureFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "securefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    base::log::SetHandler(recorder_);
  }
  void TearDown() override {
    base::log::SetHandler(nullptr);
    fs::remove_all(dir_);
  }
  static mode_t ModeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(SecureFsTest, ApplySetsModeAndLeavesAMatchingPathAlone) {
  fs::path file = dir_ / "f";
  { std::ofstream(file) << "x"; }
  fs::permissions(file, fs::perms(0664));
  ASSERT_TRUE(Apply(file, kFileMode, false));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_TRUE(recorder_->records.empty());

  ASSERT_TRUE(Apply(file, kFileMode, false));
  ASSERT_EQ(recorder_->records.size(), 1u);
  const auto& r = recorder_->records[0];
  EXPECT_EQ(r.level, base::log::kDebug);
  EXPECT_EQ(r.message, "securefs: DACL already applied");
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
  EXPECT_EQ(st.error().Text(), "stat " + (dir_ / "missing").string() +
                                   ": No such file or directory");
}

TEST_F(SecureFsTest, MakeDirsGivesNewFoldersTheModeWhateverTheUmask) {
  fs::permissions(dir_, fs::perms(0755));
  mode_t old = ::umask(0);
  auto st = MakeDirs(dir_ / "a" / "b/");
  ::umask(old);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ModeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "a" / "b"), 0700u);
  EXPECT_EQ(ModeOf(dir_), 0755u) << "an existing folder keeps its mode";
  EXPECT_TRUE(MakeDirs(dir_ / "a" / "b")) << "existing folders are fine";

  { std::ofstream(dir_ / "file") << "x"; }
  EXPECT_FALSE(MakeDirs(dir_ / "file" / "c"));
  EXPECT_FALSE(MakeDirs(dir_ / "file"));
}

}  // namespace
}  // namespace kestrune::platform::securefs
