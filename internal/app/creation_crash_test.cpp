// A clone or an import killed at any moment leaves, after the next start,
// either a whole instance or none: no instance listed as usable with part
// of its files, no temporary file inside one, no folder nobody owns, and
// every operation the kill cut short listed as failed.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "base/json.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/versions_wiring.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using base::json::Json;

constexpr int kFiles = 300;
// KillEverywhere demands at least this many points in a whole run: then (points - 1) / 23 is at
// least 1 and no kill point comes up twice.
constexpr int kKillPoints = 24;

// The regular files below `root` with their sizes.
std::map<std::string, uintmax_t> Files(const fs::path& root) {
  std::map<std::string, uintmax_t> out;
  // A missing folder gives an empty map, so a copy without its Config folder shows up as a
  // difference instead of an exception.
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      out[fs::relative(entry.path(), root).string()] = entry.file_size();
    }
  }
  return out;
}

// Returns the raw wait status, to be read with WIFSIGNALED and WTERMSIG, or -1 when the pipe or
// the spawn fails. The child's standard output is taken as one decimal number, the points it
// passed; with `point` 0 the callers expect it to run to its end.
int RunChild(const std::string& home, const std::string& kind,
             const std::string& arg, int point, int* passed = nullptr) {
  std::string at = std::to_string(point);
  char* argv[] = {const_cast<char*>(KESTRUNE_CREATION_CRASH_CHILD),
                  const_cast<char*>(home.c_str()),
                  const_cast<char*>(kind.c_str()),
                  const_cast<char*>(arg.c_str()), at.data(), nullptr};
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  // The parent's own write end has to be closed before the read loop: while it stays open, read
  // never reports the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return -1;
  }
  std::string printed;
  char buffer[64];
  // Reads to the end before waiting for the child, since a child blocked on a full pipe would
  // never exit.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) > 0;) {
    printed.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Output without a leading number, such as none at all, counts as 0 points.
  if (passed != nullptr) *passed = std::atoi(printed.c_str());
  return status;
}

// Prepares one home folder with a source instance, a package exported from it and a separate data
// folder holding the same Config files. The launcher that made them is shut down before a test
// begins; from then on, child processes that create instances and restarts that check the result
// take turns on that home folder.
class CreationCrashTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    auto app = Start();
    ASSERT_TRUE(app);
    testkit::StartUp(*app, window_, base::Context::Background());
    const std::string game = TempPath("game");
    testsupport::WriteFile(game + "/vs/vintagestory", "#!/bin/sh\n");
    ASSERT_TRUE(app->services().Get<VersionServices>().versions->InstallLocal(
        base::Context::Background(),
        {.id = "1.21.0", .name = "1.21.0", .source_path = game}));
    Json source = Call(*app, "InstanceController", "CreateInstance",
                       Json::array({Json{{"name", "Source"},
                                         {"gameVersionId", "1.21.0"}}}));
    source_id_ = source["id"].get<std::string>();
    const fs::path dir = source["directory"].get<std::string>();
    const fs::path data = TempPath("old-game-data");
    // Each file gets a size of its own, so comparing sizes finds a missing, shortened or swapped
    // file. For i = 7 the file is Config/d2/c7.json with 50 + 7 * 13 = 141 bytes of 'h'.
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "Config/d" + std::to_string(i % 5) + "/c" +
                               std::to_string(i) + ".json";
      const std::string body(50 + i * 13, static_cast<char>('a' + i % 26));
      testsupport::WriteFile(dir / name, body);
      // The same bodies go into the data folder, so that config_ is the expected result for the
      // data import as well as for the clone and the package.
      testsupport::WriteFile(data / name, body);
    }
    config_ = Files(dir / "Config");
    package_ = TempPath("source.kestrune");
    Call(*app, "InstancePackageController", "ExportInstance",
         Json::array({Json{{"instanceId", source_id_},
                           {"targetPath", package_}}}));
    data_ = data.string();
    app->Shutdown(base::Context::Background());
  }

  // A refused call marks the test failed but does not stop it; a body that does not parse comes
  // back as a null Json.
  Json Call(Container& app, const char* controller, const char* method,
            Json args) {
    bridge::Reply reply = app.Controllers().Dispatch(
        bridge::Call{controller, method, std::move(args)});
    EXPECT_TRUE(reply.ok) << method << ": " << reply.body;
    auto parsed = base::json::Parse(reply.body);
    return parsed ? *parsed : Json();
  }

  // Starts the launcher on the home folder as the next run would and
  // checks what the killed run left; returns how many whole copies exist.
  int CheckRestart(const std::string& name, int point) {
    auto app = StartRepaired();
    // -1 is below any count of whole copies, so the caller's comparison fails as well. `point`
    // serves only to label the messages.
    if (!app) return -1;
    int whole = 0;
    std::set<fs::path> owned;
    Json listed = Call(*app, "InstanceController", "ListInstances",
                       Json::array());
    for (const Json& instance : listed) {
      const fs::path dir = instance["directory"].get<std::string>();
      owned.insert(dir);
      EXPECT_EQ(instance["status"], "ready") << point;
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(
            ".kestrune-atomic-"))
            << point << ": " << entry.path();
      }
      // The source is told apart by its id, not its name: an imported package yields instances
      // that are called "Source" too.
      if (instance["id"] == source_id_) continue;
      EXPECT_EQ(instance["name"], name) << point;
      EXPECT_EQ(Files(dir / "Config"), config_) << point << ": " << dir;
      ++whole;
    }
    // Whatever lies in the instances folder without being the directory of a listed instance was
    // left behind by a killed run.
    for (const auto& entry : fs::directory_iterator(Home() + "/instances")) {
      EXPECT_TRUE(owned.contains(entry.path()))
          << point << ": left " << entry.path();
    }
    Json operations =
        Call(*app, "OperationController", "ListOperations", Json::array());
    for (const Json& op : operations) {
      // No operation may still look pending or running after a restart, because the process that
      // worked on it is gone.
      const std::string status = op["status"].get<std::string>();
      EXPECT_TRUE(status == "completed" || status == "failed")
          << point << ": " << op.dump();
      // The code must name the interruption, so a creation that failed for some other reason is
      // not mistaken for the effect of the kill.
      if (status == "failed") {
        EXPECT_EQ(op.value("errorCode", ""), "OPERATION_INTERRUPTED")
            << point << ": " << op.dump();
      }
    }
    app->Shutdown(base::Context::Background());
    return whole;
  }

  // Kills the creation at points spread over a whole run, restarting on
  // the same data folder after each; a last run to the end succeeds.
  void KillEverywhere(const std::string& kind, const std::string& arg,
                      const std::string& name) {
    int points = 0;
    // The first run goes to its end and counts the points; the kill points are spread over that
    // number.
    ASSERT_EQ(RunChild(Home(), kind, arg, 0, &points), 0);
    ASSERT_GE(points, kKillPoints);
    int whole = CheckRestart(name, 0);
    ASSERT_EQ(whole, 1);
    int killed = 0;
    for (int i = 0; i < kKillPoints; ++i) {
      // Integer arithmetic that hits both ends. With 100 points, i = 0 gives 1, i = 1 gives 1 + 99
      // / 23 = 5 and i = 23 gives 100.
      const int point = 1 + i * (points - 1) / (kKillPoints - 1);
      int status = RunChild(Home(), kind, arg, point);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        ++killed;
      } else {
        ASSERT_EQ(status, 0) << point;  // the run ended before the point
      }
      int now = CheckRestart(name, point);
      // A kill can fall before or after the new instance became whole, so the count may stay or
      // grow. It must not shrink: that would mean a restart removed a copy that was already
      // complete.
      ASSERT_GE(now, whole) << point;
      whole = now;
    }
    // Up to four of the 24 runs may end before their point is reached; with more, too few kills
    // would have been tried.
    EXPECT_GE(killed, 20);
    // After all the kills, an undisturbed run must still succeed and add exactly one instance.
    ASSERT_EQ(RunChild(Home(), kind, arg, 0), 0);
    EXPECT_EQ(CheckRestart(name, -1), whole + 1);
  }

  testkit::NoWindow window_;
  std::string source_id_;
  std::map<std::string, uintmax_t> config_;
  std::string package_;
  std::string data_;
};

// In these tests the second argument is what the child creates from (an instance id, a package
// path or a data folder), and the third is the name CheckRestart expects on each new instance.
TEST_F(CreationCrashTest, AKilledCloneLeavesAWholeCopyOrNone) {
  KillEverywhere("clone", source_id_, "Copy");
}

TEST_F(CreationCrashTest, AKilledPackageImportLeavesAWholeInstanceOrNone) {
  KillEverywhere("package", package_, "Source");
}

TEST_F(CreationCrashTest, AKilledDataImportLeavesAWholeInstanceOrNone) {
  KillEverywhere("data", data_, "Imported");
}

}  // namespace
}  // namespace kestrune::app
