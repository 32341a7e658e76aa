// A snapshot killed at any moment leaves, after the next start's sweep,
// the instance untouched and either no snapshot or one complete snapshot.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>

#include "internal/app/helpers/file_tree_testing.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testkit::Sums;

// Runs the child to the point; its wait status.
int RunChild(const std::string& data_root, const std::string& instance,
             int point) {
  std::string at = std::to_string(point);
  char* argv[] = {const_cast<char*>(KESTRUNE_SNAPSHOT_CRASH_CHILD),
                  const_cast<char*>(data_root.c_str()),
                  const_cast<char*>(instance.c_str()), at.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(SnapshotCrashTest, AKilledSnapshotIsCompleteOrAbsent) {
  testsupport::TempDir temp("kestrune-snapshot-crash");
  const fs::path instance = temp / "instance";
  for (int i = 0; i < 300; ++i) {
    testsupport::WriteFile(
        instance / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)),
        std::string(100 + i * 37, static_cast<char>('a' + i % 26)));
  }
  const std::map<std::string, std::string> original = Sums(instance);
  ASSERT_EQ(original.size(), 300u);

  // A run to the end tells how many points there are.
  const std::string probe_root = (temp / "probe").string();
  int points = 0;
  {
    std::string out;
    FILE* pipe = ::popen(
        (std::string(KESTRUNE_SNAPSHOT_CRASH_CHILD) + " " + probe_root + " " +
         instance.string() + " 0")
            .c_str(),
        "r");
    ASSERT_NE(pipe, nullptr);
    ASSERT_EQ(std::fscanf(pipe, "%d", &points), 1);
    ASSERT_EQ(::pclose(pipe), 0);
  }
  ASSERT_GE(points, 20);

  for (int point = 1; point <= points; ++point) {
    const std::string data_root = (temp / ("run" + std::to_string(point))).string();
    int status = RunChild(data_root, instance.string(), point);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point;

    platform::snapshots::Store store(data_root + "/backups/instances");
    store.RemoveStagingLeftovers();
    EXPECT_EQ(Sums(instance), original) << point;
    const fs::path folder = fs::path(store.Root()) / "i1";
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-"))
            << point;
      }
    }
    auto listed = store.List(base::Context::Background(), "i1");
    ASSERT_TRUE(listed) << point;
    ASSERT_LE(listed->size(), 1u) << point;
    // Once renamed, the snapshot stands.
    if (point == points) {
      EXPECT_EQ(listed->size(), 1u);
    }
    if (!listed->empty()) {
      EXPECT_EQ(Sums(folder / (*listed)[0].id / "data"), original) << point;
    }
  }
}

}  // namespace
}  // namespace kestrune::app
