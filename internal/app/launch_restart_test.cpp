// A launcher killed while its game runs, then started again: the game lives
// on, and the new start closes the session and removes the credentials the
// killed one left.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/process/spawn.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

bool Alive(int pidfd) {
  pollfd probe{pidfd, POLLIN, 0};
  return poll(&probe, 1, 0) == 0;
}

class LaunchRestartTest : public testkit::HomeTest {
 protected:
  std::string Settings() {
    return testsupport::ReadFile(fs::path(Home()) / "instances" / "i1" /
                                 "clientsettings.json");
  }
  bool Marker() {
    return fs::exists(fs::path(Home()) / "instances" / "i1" /
                      "clientsettings.json.kestrune-auth-injection");
  }
};

TEST_F(LaunchRestartTest, KilledLauncherLeavesTheGameAndTheNextStartCleansUp) {
  fs::path game = TempPath("Vintagestory");
  std::ofstream(game) << "#!/bin/sh\nexec sleep 1000\n";
  fs::permissions(game, fs::perms::owner_all);

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  platform::process::SpawnRequest request;
  request.executable = KESTRUNE_LAUNCH_SURVIVOR;
  request.arguments = {Home(), game.string()};
  request.output_fd = out[1];
  auto launcher = platform::process::Spawn(request);
  close(out[1]);
  ASSERT_TRUE(launcher) << launcher.error().Text();
  std::string line;
  for (char c; read(out[0], &c, 1) == 1 && c != '\n';) line.push_back(c);
  close(out[0]);
  ASSERT_THAT(line, HasSubstr("launched ")) << "the launcher did not launch";
  pid_t pid = std::stoi(line.substr(9));
  int game_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(game_fd, 0);
  EXPECT_THAT(Settings(), HasSubstr("secret-key"));

  ASSERT_EQ(killpg(*launcher, SIGKILL), 0);
  ASSERT_EQ(waitpid(*launcher, nullptr, 0), *launcher);
  EXPECT_TRUE(Alive(game_fd));

  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  base::Context ctx;
  auto sessions = platform::sqlite::SessionRows(app->database())
                      .ListSessions(ctx, "i1", 10);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_TRUE(sessions->front().crashed);
  EXPECT_TRUE(sessions->front().recovered);
  EXPECT_FALSE(sessions->front().exit_code);
  auto instance =
      platform::sqlite::InstanceRows(app->database()).GetInstance(ctx, "i1");
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->status, "ready");
  EXPECT_THAT(Settings(), Not(HasSubstr("secret-key")));
  EXPECT_THAT(Settings(), Not(HasSubstr("sessionkey")));
  EXPECT_FALSE(Marker());
  EXPECT_TRUE(Alive(game_fd)) << "the restart ended the game";

  killpg(pid, SIGKILL);
  pollfd ended{game_fd, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, -1), 1);
  close(game_fd);
}

TEST_F(LaunchRestartTest, UnreadableSettingsFilesStopTheStartNamingEach) {
  {
    std::unique_ptr<Container> app = Start();
    ASSERT_TRUE(app);
    base::Context ctx;
    versions::GameVersion version;
    version.id = "v1";
    version.name = "1.20.12";
    version.executable_path = TempPath("Vintagestory");
    version.status = "installed";
    ASSERT_TRUE(
        platform::sqlite::VersionRows(app->database()).SaveVersion(ctx, version));
    platform::sqlite::InstanceRows rows(app->database());
    int played = 0;
    for (const char* name : {"Older", "Newer"}) {
      instances::Instance instance;
      instance.id = name;
      instance.name = name;
      instance.game_version_id = "v1";
      instance.game_client = "vanilla";
      instance.directory = (fs::path(Home()) / "instances" / name).string();
      instance.status = "ready";
      instance.last_played_at = base::Time(std::chrono::hours(++played));
      fs::create_directories(instance.directory);
      std::ofstream(fs::path(instance.directory) / "clientsettings.json")
          << "[not an object";
      ASSERT_TRUE(rows.SaveInstance(ctx, instance));
    }
  }
  auto restarted = NewWithHome(Home());
  ASSERT_FALSE(restarted);
  std::string text = restarted.error().Text();
  size_t newer = text.find("instance \"Newer\": reconcile client settings: "
                           "CLIENT_SETTINGS_ERROR: Could not clear stale "
                           "instance authentication");
  size_t older = text.find("instance \"Older\": reconcile client settings: ");
  ASSERT_NE(newer, std::string::npos) << text;
  ASSERT_NE(older, std::string::npos) << text;
  EXPECT_LT(newer, older) << "the most recently played first";
}

}  // namespace
}  // namespace kestrune::app
