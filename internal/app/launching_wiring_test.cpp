// The launch coordinator over the real game process, launch logs and
// client-settings file, with a shell script as the game.
#include "internal/app/launching_wiring.hpp"

#include "internal/app/launching_testing.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <regex>

#include "internal/errs/errs.hpp"
#include "internal/launching/coordinator.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The registry, settings service, logs and launcher are real; the rest comes from ports_. Members
// are destroyed in reverse order of declaration, so coordinator_, declared last, goes while
// everything it was wired to is still alive.
class LaunchingWiringTest : public ::testing::Test {
 protected:
  LaunchingWiringTest() {
    fs::create_directories(dir_ / "game");
    ports_.version.id = "v1";
    ports_.version.name = "1.20.12";
    ports_.version.executable_path = (dir_ / "game" / "Vintagestory").string();
    ports_.instance.id = "i1";
    ports_.instance.name = "Survival";
    ports_.instance.game_client = "vanilla";
    ports_.instance.directory = (dir_ / "instance").string();
    ports_.instance.launch_arguments = {"--instance"};
    fs::create_directories(ports_.instance.directory);
    ports_.account.id = "acc";
    ports_.account.uid = "uid-1";
    ports_.account.username = "player";
    ports_.account.session_key = "secret-key";
    ports_.account.session_signature = "secret-signature";
    ports_.account.is_default = true;

    coordinator_ = std::make_unique<launching::Coordinator>(
        ports_.Wire(registry_, client_settings_, launcher_, logs_));
  }
  // A destructor's body runs before the members are destroyed, so the coordinator is closed while
  // the launcher, logs and registry still exist.
  ~LaunchingWiringTest() override { coordinator_->Close(); }

  // The temporary stream closes at the end of its statement. The script is therefore complete, and
  // no longer open for writing, before it can be launched; Linux refuses to execute a file that is
  // still open for writing.
  void Game(const std::string& body, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(ports_.version.executable_path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(ports_.version.executable_path, perms);
  }

  // Reads the file afresh on each call, so the same test can compare its text during the run and
  // after the exit.
  std::string Settings() {
    return testsupport::ReadFile(fs::path(ports_.instance.directory) /
                                 launching::kClientSettingsFile);
  }
  bool Marker() {
    return fs::exists(fs::path(ports_.instance.directory) /
                      "clientsettings.json.kestrune-auth-injection");
  }

  testsupport::TempDir dir_;
  LaunchFakes ports_;
  mutations::Slot slot_;
  launching::Registry registry_{slot_};
  platform::filesystem::ClientSettingsService client_settings_;
  InstanceLaunchLogs logs_;
  GameProcessLauncher launcher_;
  std::unique_ptr<launching::Coordinator> coordinator_;
};

TEST_F(LaunchingWiringTest, GameRunsWithItsLogAndCredentialsOnlyWhileItRuns) {
  fs::path fifo = dir_ / "release";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The script stores its arguments one per line, so that they can be compared one by one, and
  // echoes a line for the log. Opening the pipe for reading then blocks until the test opens it
  // for writing, which keeps the game alive without a timed sleep.
  Game("printf '%s\\n' \"$@\" > \"$KESTRUNE_INSTANCE_DIR/args\"\n"
       "echo from the game\n"
       "read line < '" + fifo.string() + "'");
  auto session =
      coordinator_->LaunchServer(base::Context(), "i1", std::nullopt, "host:1");
  ASSERT_TRUE(session) << session.error().Text();

  // While the game runs the session is in the file, beside the marker.
  for (const char* key : {"sessionkey", "sessionsignature", "playeruid",
                          "playername"}) {
    EXPECT_THAT(Settings(), HasSubstr(key));
  }
  EXPECT_TRUE(Marker());
  // Opening the pipe waits for the game to read it: it has written its
  // arguments by then.
  std::ofstream(fifo) << "go\n";
  // The process ends in its own time. Looking at the file before the exit has been handled would
  // race with the removal of the credentials.
  ports_.WaitExitHandled();
  EXPECT_THAT(Settings(), Not(HasSubstr("secret-key")));
  // The key itself has to be gone, not just its value.
  EXPECT_THAT(Settings(), Not(HasSubstr("playeruid")));
  EXPECT_FALSE(Marker());

  std::string dir = ports_.instance.directory;
  std::vector<std::string> args;
  std::stringstream lines(testsupport::ReadFile(fs::path(dir) / "args"));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  // The order is part of the check: the instance's own argument comes after --global and before
  // the data path and server. A flag and its value are two separate arguments.
  EXPECT_THAT(args, ElementsAre("--global", "--instance", "--dataPath", dir,
                                "--connect", "host:1"));

  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(fs::path(dir) / "Logs"))
    logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(logs[0].filename().string(),
                               std::regex(R"(\d{8}-\d{6}\.\d{9}\.log)")))
      << logs[0];
  // Exact equality over all permission bits means that neither the group nor others may read the
  // log.
  EXPECT_EQ(fs::status(logs[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The first line names the executable but leaves out its arguments. The script's standard output
  // follows unchanged.
  EXPECT_EQ(testsupport::ReadFile(logs[0]),
            "Executing: " + ports_.version.executable_path +
                " [arguments omitted]\nfrom the game\n");
  EXPECT_EQ(ports_.instance.status, "ready");
}

TEST_F(LaunchingWiringTest, NonExecutableGameStartsNothing) {
  // Without an execute bit the system refuses to run the file, even for root, so the failure comes
  // from the real process start and not from a fake.
  Game("exit 0", fs::perms::owner_read | fs::perms::owner_write);
  auto session = coordinator_->Launch(base::Context(), "i1", std::nullopt);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().Text(),
            "PROCESS_START_FAILED: Failed to start Vintage Story");
  EXPECT_THAT(Settings(), Not(HasSubstr("secret-key")));
  EXPECT_FALSE(Marker());
  EXPECT_EQ(ports_.sessions, 0);
  EXPECT_TRUE(coordinator_->RunningInstanceIds().empty());
  // Relocation can begin, so the failed launch has left nothing behind that holds the gate. The
  // check opens a relocation itself and must end it again.
  ASSERT_TRUE(ports_.gate.BeginRelocation()) << "the data folder can move";
  ports_.gate.EndRelocation();
}

}  // namespace
}  // namespace kestrune::app
