// A launcher killed while its game runs, then started again: the game lives
// on, the new start watches it as its own and removes the credentials the
// killed one left.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "base/json.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/app/running_games.hpp"
#include "internal/platform/process/spawn.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/transport/bridge/call_runner.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Wakes the test once "game:exited" has been published.
class ExitSink final : public bridge::EventSink {
 public:
  // Other events are ignored. The flag is set under the mutex and never reset, so an event that
  // comes before the wait is not lost.
  void Emit(std::string_view event, std::string) override {
    if (event != "game:exited") return;
    std::scoped_lock lock(mu_);
    exited_ = true;
    cv_.notify_all();
  }
  // Returns at once if the event has already come, and otherwise blocks with no time limit. The
  // predicate also guards against spurious wake-ups.
  void Await() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return exited_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool exited_ = false;
};

// A pidfd becomes readable when its process ends, so a poll with no waiting time that finds
// nothing ready (0) means the process still runs. Both a ready descriptor (1) and a poll error
// (-1) count as not alive.
bool Alive(int pidfd) {
  pollfd probe{pidfd, POLLIN, 0};
  return poll(&probe, 1, 0) == 0;
}

// The path helpers look at instance "i1" under the test's home, so a test that uses them has to
// work with that id.
class LaunchRestartTest : public testkit::HomeTest {
 protected:
  std::string Settings() {
    return testsupport::ReadFile(fs::path(Home()) / "instances" / "i1" /
                                 "clientsettings.json");
  }
  // The game version the instances of these tests use.
  base::Status SaveVersion(Container& app) {
    // Saves only the database row; nothing is written at the executable path here.
    versions::GameVersion version;
    version.id = "v1";
    version.name = "1.20.12";
    version.executable_path = TempPath("Vintagestory");
    version.status = "installed";
    return platform::sqlite::VersionRows(app.database())
        .SaveVersion(base::Context(), version);
  }
  // Tells whether the marker file that lies beside the client settings during an injection is
  // still there.
  bool Marker() {
    return fs::exists(fs::path(Home()) / "instances" / "i1" /
                      "clientsettings.json.kestrune-auth-injection");
  }
};

// The launcher runs as a separate program, so that it can be killed without any of its own
// clean-up running. The test then plays the next start itself, in its own process, on the same
// home.
TEST_F(LaunchRestartTest, KilledLauncherLeavesTheGameAndTheNextStartWatchesIt) {
  fs::path game = TempPath("Vintagestory");
  // The exec replaces the shell with sleep, so the game stays one process under one id. The
  // temporary stream closes at the end of the statement, which completes the script before it is
  // run.
  std::ofstream(game) << "#!/bin/sh\nexec sleep 1000\n";
  fs::permissions(game, fs::perms::owner_all);

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  platform::process::SpawnRequest request;
  request.executable = KESTRUNE_LAUNCH_SURVIVOR;
  request.arguments = {Home(), game.string()};
  request.output_fd = out[1];
  auto launcher = platform::process::Spawn(request);
  // The test's own write end has to go, or the read below would never see the end of the pipe if
  // the launcher ended without printing a line.
  close(out[1]);
  ASSERT_TRUE(launcher) << launcher.error().Text();
  std::string line;
  // Reads byte by byte up to the first newline, and stops early at the end of the pipe or on an
  // error.
  for (char c; read(out[0], &c, 1) == 1 && c != '\n';) line.push_back(c);
  close(out[0]);
  ASSERT_THAT(line, HasSubstr("launched ")) << "the launcher did not launch";
  // "launched " is nine characters long, so "launched 4321" yields 4321.
  pid_t pid = std::stoi(line.substr(9));
  // The game is the launcher's child and not the test's, so waitpid cannot follow it. A pidfd
  // opened while it lives keeps naming this very process, even if its number is used again later.
  int game_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(game_fd, 0);
  // Shows that the key really was in the file before the kill; without this the later check that
  // it is gone would prove little.
  EXPECT_THAT(Settings(), HasSubstr("secret-key"));

  // Kills the launcher's whole process group, so the game survives only if it was started in a
  // group of its own. SIGKILL cannot be caught, so the credentials stay behind in the settings
  // file.
  ASSERT_EQ(killpg(*launcher, SIGKILL), 0);
  // Reaping the launcher makes sure it is gone before the new start opens the same home.
  ASSERT_EQ(waitpid(*launcher, nullptr, 0), *launcher);
  EXPECT_TRUE(Alive(game_fd));

  auto exited = std::make_shared<ExitSink>();
  std::unique_ptr<Container> app = StartRepaired();
  ASSERT_TRUE(app);
  // Attaching after the start misses nothing, because the game runs until the test kills it
  // further down.
  app->Events().Attach(exited);
  base::Context ctx;
  platform::sqlite::SessionRows session_rows(app->database());
  auto sessions = session_rows.ListSessions(ctx, "i1", 10);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  // The open session must be carried on as it is: neither ended nor marked as recovered.
  EXPECT_FALSE(sessions->front().ended_at) << "the game still runs";
  EXPECT_FALSE(sessions->front().recovered);
  auto instance =
      platform::sqlite::InstanceRows(app->database()).GetInstance(ctx, "i1");
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->status, "running");
  EXPECT_THAT(Settings(), Not(HasSubstr("secret-key")));
  EXPECT_THAT(Settings(), Not(HasSubstr("sessionkey")));
  EXPECT_FALSE(Marker());
  EXPECT_TRUE(Alive(game_fd)) << "the restart ended the game";
  // A refusal here shows that the new start holds the game in its registry, and has not merely
  // left the old status in the database.
  bridge::Reply again = app->Controllers().Dispatch(
      bridge::Call{"LaunchController", "LaunchInstance",
                   base::json::Json::array({base::json::Json{{"instanceId", "i1"}}})});
  EXPECT_FALSE(again.ok);
  EXPECT_THAT(again.body, HasSubstr("This instance is already running"));

  // The game's id serves as its group id here. The poll without a time limit then waits until the
  // process has really ended.
  killpg(pid, SIGKILL);
  pollfd ended{game_fd, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, -1), 1);
  close(game_fd);
  // The exit is handled apart from this thread, so the rows are read only after the event has been
  // published.
  exited->Await();
  auto finished = session_rows.ListSessions(ctx, "i1", 1);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->front().ended_at);
  // The cast drops the fraction, so a run of 2.9 seconds is expected to be stored as 2.
  EXPECT_EQ(finished->front().duration_sec,
            std::chrono::duration_cast<std::chrono::seconds>(
                *finished->front().ended_at - finished->front().started_at)
                .count());
  EXPECT_EQ(platform::sqlite::InstanceRows(app->database())
                .GetInstance(ctx, "i1")
                ->status,
            "ready");
  app->Shutdown(ctx);
}

// A noted game whose process id now names another program is not taken
// for the game: its session is closed as before.
TEST_F(LaunchRestartTest, AReusedProcessIdIsNotTakenForTheGame) {
  {
    // The inner scope destroys this first container before a second one opens the same home.
    std::unique_ptr<Container> app = Start();
    ASSERT_TRUE(app);
    base::Context ctx;
    ASSERT_TRUE(SaveVersion(*app));
    instances::Instance instance;
    instance.id = "i1";
    instance.name = "Survival";
    instance.game_version_id = "v1";
    instance.game_client = "vanilla";
    instance.directory = (fs::path(Home()) / "instances" / "i1").string();
    // A running status together with a session that has no end is the state a launcher leaves when
    // it is killed during a game.
    instance.status = "running";
    fs::create_directories(instance.directory);
    ASSERT_TRUE(platform::sqlite::InstanceRows(app->database())
                    .SaveInstance(ctx, instance));
    sessions::PlaySession session;
    session.id = "s1";
    session.instance_id = "i1";
    session.version_id = "v1";
    // The test's own process is certain to be alive, so a check of the id alone would take it for
    // the game. Only the noted identity can tell them apart.
    session.process_id = getpid();
    session.started_at = base::Now();
    ASSERT_TRUE(platform::sqlite::SessionRows(app->database())
                    .SaveSession(ctx, session));
    app->Shutdown(ctx);
  }
  // This test's own process under the noted id, with another start time.
  GameIdentityFiles notes(Home() + "/cache/running-games");
  notes.Record("s1", "i1", base::Now(), getpid());
  const fs::path note = Home() + "/cache/running-games/s1.json";
  std::string text = testsupport::ReadFile(note);
  // One more character on the stored identity makes it differ from that of the live process, while
  // the process id in the note stays valid.
  auto parsed = base::json::Parse(text);
  ASSERT_TRUE(parsed);
  (*parsed)["identity"] = (*parsed)["identity"].get<std::string>() + "0";
  testsupport::WriteFile(note, base::json::Dump(*parsed));

  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  base::Context ctx;
  auto sessions = platform::sqlite::SessionRows(app->database())
                      .ListSessions(ctx, "i1", 1);
  ASSERT_TRUE(sessions);
  // The session is closed as recovered and crashed, the instance can be played again, and the note
  // is removed so that later starts do not meet it.
  EXPECT_TRUE(sessions->front().recovered);
  EXPECT_TRUE(sessions->front().crashed);
  EXPECT_EQ(platform::sqlite::InstanceRows(app->database())
                .GetInstance(ctx, "i1")
                ->status,
            "ready");
  EXPECT_FALSE(fs::exists(note));
  app->Shutdown(ctx);
}

TEST_F(LaunchRestartTest, UnreadableSettingsFilesStopTheStartNamingEach) {
  {
    std::unique_ptr<Container> app = Start();
    ASSERT_TRUE(app);
    base::Context ctx;
    ASSERT_TRUE(SaveVersion(*app));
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
      // "Older" gets hour 1 and "Newer" hour 2. They are saved in the opposite order to the one
      // expected in the message, so saving order alone cannot pass the test.
      instance.last_played_at = base::Time(std::chrono::hours(++played));
      fs::create_directories(instance.directory);
      // This text is not valid JSON, so the repair cannot parse the file and clear it.
      std::ofstream(fs::path(instance.directory) / "clientsettings.json")
          << "[not an object";
      ASSERT_TRUE(rows.SaveInstance(ctx, instance));
    }
  }
  // The window asks for its page first; the repairs then end the start,
  // with the database closed before the shell hears of it, and the page's
  // calls get the failure instead of reaching a controller.
  auto restarted = NewWithHome(Home());
  ASSERT_TRUE(restarted) << restarted.error().Text();
  Container& app = **restarted;
  std::promise<std::pair<std::string, int>> handed;
  // The descriptors are counted inside the handler, to catch the state at the moment the failure
  // is handed over. Counting only after AwaitStartup could miss a database that was closed too
  // late.
  app.SetStartupFailureHandler([&](const base::Error& failure) {
    handed.set_value(
        {failure.Text(), testkit::OpenDescriptorsOn(DatabasePath())});
  });
  testkit::NoWindow window;
  // The runner is given AwaitStartup as its gate, so the call submitted below waits for the
  // outcome of the start and fails with its error.
  bridge::CallRunner calls(app.Controllers(),
                           [&app] { return app.AwaitStartup(); });
  app.Startup(base::Context::Background(), window);
  std::promise<bridge::Reply> replied;
  ASSERT_TRUE(calls.Submit(bridge::Call{"InstanceController", "ListInstances",
                                        base::json::Json::array()},
                           [&replied](bridge::Reply reply) {
                             replied.set_value(std::move(reply));
                           }));
  base::Status started = app.AwaitStartup();
  ASSERT_FALSE(started);
  const std::string text = started.error().Text();
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
  // Blocks until the handler has run, since the failure may be handed over on another thread.
  auto [handed_text, open_then] = handed.get_future().get();
  EXPECT_EQ(handed_text, text);
  EXPECT_EQ(open_then, 0) << "closed before the shell shows the failure";
  bridge::Reply reply = replied.get_future().get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, text);
  // The runner refers to the app's controllers and to its AwaitStartup, so it is closed before the
  // app shuts down.
  calls.Close();
  app.Shutdown(base::Context::Background());
  size_t newer = text.find("instance \"Newer\": reconcile client settings: "
                           "CLIENT_SETTINGS_ERROR: Could not clear stale "
                           "instance authentication");
  size_t older = text.find("instance \"Older\": reconcile client settings: ");
  // Both positions are checked before they are compared: npos is the largest size_t, so a missing
  // "Older" would otherwise count as coming later.
  ASSERT_NE(newer, std::string::npos) << text;
  ASSERT_NE(older, std::string::npos) << text;
  EXPECT_LT(newer, older) << "the most recently played first";
}

}  // namespace
}  // namespace kestrune::app
