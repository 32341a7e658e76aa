#include "internal/platform/nativefs/nativefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/fserror.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::nativefs {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

// A fake xdg-open first on PATH that appends its arguments to a file.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "bin");
    marker_ = dir_ / "opened";
    fs::path script = dir_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '"
                          << marker_.string() << "'\necho >> '"
                          << marker_.string() << "'\n";
    fs::permissions(script, fs::perms(0700));
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    SetPath((dir_ / "bin").string() + ":" + saved_path_);
  }
  void TearDown() override { SetPath(saved_path_); }
  static void SetPath(const std::string& value) {
    ::setenv("PATH", value.c_str(), 1);
  }
  // The opener does not wait for the handler, so the test does, until the
  // handler's line is whole: the handler writes the arguments and the end
  // of the line separately, and a loaded machine may pause it in between.
  std::string WaitForMarker() {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string text = ReadFile(marker_);
    while (!text.ends_with('\n') && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      text = ReadFile(marker_);
    }
    return text;
  }

  testsupport::TempDir tmp_{"nativefs"};
  const fs::path& dir_ = tmp_.path();
  fs::path marker_;
  std::string saved_path_;
};

TEST_F(OpenerTest, RefusesFilesAndMissingPathsWithoutStartingAnything) {
  std::ofstream(dir_ / "file") << "x";
  Opener opener;
  for (const fs::path& p : {dir_ / "file", dir_ / "missing", fs::path()}) {
    auto st = opener.OpenDirectory(p.string());
    ASSERT_FALSE(st) << p;
    EXPECT_TRUE(base::Is(st.error(), base::kErrNotExist)) << p;
    EXPECT_EQ(st.error().Text(), "file does not exist");
  }
  // A real folder does start the handler; by the time its one line is
  // there, nothing else was started.
  fs::create_directory(dir_ / "folder");
  ASSERT_TRUE(opener.OpenDirectory((dir_ / "folder").string()));
  EXPECT_EQ(WaitForMarker(), (dir_ / "folder").string() + "|\n");
}

TEST_F(OpenerTest, PassesAnAbsolutePathAsOneArgument) {
  fs::path odd = dir_ / "-a folder; $(touch pwned)";
  fs::create_directory(odd);
  fs::create_directory_symlink(odd, dir_ / "link");
  auto cwd = fs::current_path();
  fs::current_path(dir_);
  auto st = Opener().OpenDirectory("link");
  fs::current_path(cwd);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(WaitForMarker(), (dir_ / "link").string() + "|\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(OpenerTest, MissingHandlerIsAFailureToStart) {
  SetPath((dir_ / "empty").string());
  auto st = Opener().OpenDirectory(dir_.string());
  ASSERT_FALSE(st);
  EXPECT_FALSE(base::Is(st.error(), base::kErrNotExist));
  EXPECT_TRUE(st.error().Text().starts_with("start xdg-open: "))
      << st.error().Text();
}

}  // namespace
}  // namespace kestrune::platform::nativefs
