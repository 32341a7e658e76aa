#include "internal/platform/optimum/locator.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/errs/errs.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::optimum {
namespace {

namespace fs = std::filesystem;
using kestrune::optimum::Service;

constexpr char kNotDetected[] =
    "Optimum was not detected. Install it separately, then use Detect or "
    "Browse.";
constexpr char kNotFound[] =
    "Optimum is configured for this instance but its installation could not "
    "be found. Configure Optimum or switch this instance to Vanilla.";
constexpr char kExecutableMissing[] =
    "The selected Optimum installation does not contain the expected "
    "executable. Select the folder created by the official Optimum "
    "installer.";
constexpr char kInUse[] =
    "This Optimum installation is already being used by another running "
    "instance";

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// An installation folder with the parts that are asked for.
fs::path Installation(const fs::path& dir, bool mark = true,
                      std::vector<std::string> versions = {}) {
  Touch(dir / kExecutable);
  Touch(dir / kGameExecutable);
  if (mark) Touch(dir / kStateFolder / kCompletionMark);
  for (const std::string& v : versions)
    Touch(dir / "assets" / ("version-" + v + ".txt"));
  return dir;
}

std::string MessageOf(const base::Error& err) {
  const errs::AppError* app = errs::Find(err);
  return app ? app->message : err.Text();
}

class OptimumTest : public ::testing::Test {
 protected:
  fs::path Game(const std::string& version) {
    fs::path dir = dir_ / ("game-" + version);
    Touch(dir / "assets" / ("version-" + version + ".txt"));
    return dir;
  }

  testsupport::TempDir dir_;
  Locator locator_{{(dir_ / "first").string(), (dir_ / "second").string()}};
  Service service_{locator_};
};

TEST_F(OptimumTest, StatusMessages) {
  Installation(dir_ / "nomark", /*mark=*/false);
  fs::path dir_game = Installation(dir_ / "dirgame");
  fs::remove(dir_game / kGameExecutable);
  fs::create_directories(dir_game / kGameExecutable);
  fs::path valid = Installation(dir_ / "valid", true, {"1.21.5"});
  struct Case {
    std::string path;
    bool ready;
    std::string message;
  };
  for (const Case& c : {
           Case{"", false, kNotDetected},
           Case{(dir_ / "gone").string(), false, kNotFound},
           Case{(dir_ / "nomark").string(), false, kExecutableMissing},
           Case{dir_game.string(), false, kExecutableMissing},
           Case{"  " + (valid / kExecutable).string() + " ", true, ""},
       }) {
    kestrune::optimum::InstallationStatus status = service_.Status(c.path);
    EXPECT_EQ(status.ready, c.ready) << c.path;
    EXPECT_EQ(status.message, c.message) << c.path;
  }
  kestrune::optimum::InstallationStatus found =
      service_.Status((valid / kExecutable).string());
  EXPECT_EQ(found.path, valid.string());
  EXPECT_EQ(found.executable, (valid / kExecutable).string());
  EXPECT_EQ(found.game_version, "1.21.5");

  auto inspected = service_.Inspect((dir_ / "nomark").string());
  EXPECT_FALSE(inspected.status.ready);
  EXPECT_EQ(errs::CodeOf(inspected.error), errs::kValidationError);
  EXPECT_EQ(MessageOf(inspected.error), kExecutableMissing);
  EXPECT_TRUE(base::Is(inspected.error,
                       kestrune::optimum::kErrInvalidOptimumInstallation));
}

TEST_F(OptimumTest, DetectionTakesTheFirstValidCandidate) {
  Installation(dir_ / "first", /*mark=*/false);
  Installation(dir_ / "second");
  kestrune::optimum::InstallationStatus status = service_.Status("");
  ASSERT_TRUE(status.ready) << status.message;
  EXPECT_EQ(status.path, (dir_ / "second").string());
}

TEST_F(OptimumTest, ResolveComparesGameVersions) {
  Installation(dir_ / "first", true, {"1.21.5"});
  auto mismatch = service_.Resolve("", Game("1.20.12").string());
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(MessageOf(mismatch.error()),
            "This Optimum installation targets Vintage Story 1.21.5, but this "
            "instance uses Vintage Story 1.20.12. Install or configure a "
            "compatible Optimum version, or switch the instance to Vanilla.");
  EXPECT_TRUE(service_.Resolve("", Game("1.21.5").string()));

  // Two version files tell nothing: the check is skipped.
  Installation(dir_ / "two", true, {"1.21.5", "1.21.6"});
  auto skipped = service_.Resolve((dir_ / "two").string(),
                                  Game("1.20.12").string());
  ASSERT_TRUE(skipped) << skipped.error().Text();
  EXPECT_EQ(skipped->game_version, "");
  EXPECT_TRUE(skipped->exclusive);

  auto missing = service_.Resolve((dir_ / "gone").string(), "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(MessageOf(missing.error()), kNotFound);
}

TEST_F(OptimumTest, LockHeldByAnotherProcessMeansInUse) {
  fs::path dir = Installation(dir_ / "first");
  fs::path lock = dir / kStateFolder / kLockFile;
  ASSERT_FALSE(fs::exists(lock));
  ASSERT_TRUE(service_.Resolve("", ""));
  EXPECT_TRUE(fs::exists(lock)) << "the probe creates a missing lock file";

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open(lock.c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  auto in_use = service_.Resolve("", "");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_FALSE(in_use);
  EXPECT_EQ(errs::CodeOf(in_use.error()), errs::kValidationError);
  EXPECT_EQ(MessageOf(in_use.error()), kInUse);
  EXPECT_TRUE(service_.Resolve("", "")) << "free again once the holder ended";
}

TEST_F(OptimumTest, ProbeFailureIsNoPermissionToCheck) {
  fs::path dir = Installation(dir_ / "first");
  // A folder where the lock file should be cannot be opened for writing.
  fs::create_directories(dir / kStateFolder / kLockFile);
  auto probed = service_.Resolve("", "");
  ASSERT_FALSE(probed);
  EXPECT_EQ(errs::CodeOf(probed.error()), errs::kFilePermissionDenied);
  EXPECT_EQ(MessageOf(probed.error()),
            "Could not check whether Optimum is already running");
}

}  // namespace
}  // namespace kestrune::platform::optimum
