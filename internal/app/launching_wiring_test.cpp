// The launch coordinator over the real game process, launch logs and
// client-settings file, with a shell script as the game.
#include "internal/app/launching_wiring.hpp"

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
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Ports final : launching::InstanceReader,
                     launching::VersionReader,
                     launching::AccountReader,
                     launching::SettingsReader,
                     launching::ModLayout,
                     launching::SessionRecorder,
                     launching::LaunchRecovery,
                     base::WorkerGroup,
                     launching::OperationLister,
                     launching::MutationGate,
                     events::Publisher {
  base::Result<instances::Instance> GetInstance(const base::Context&,
                                                std::string_view) override {
    return instance;
  }
  base::Result<std::vector<instances::Instance>> ListInstances(
      const base::Context&) override {
    return std::vector<instances::Instance>{instance};
  }
  base::Status SaveInstance(const base::Context&,
                            const instances::Instance&) override {
    return base::Ok();
  }
  base::Status SaveInstanceRunState(const base::Context&, std::string_view,
                                    std::string_view status,
                                    std::optional<base::Time>,
                                    base::Time) override {
    instance.status = std::string(status);
    return base::Ok();
  }
  base::Result<versions::GameVersion> Get(const base::Context&,
                                          std::string_view) override {
    return version;
  }
  base::Result<versions::GameVersion> ResolveExecutable(
      const base::Context&, std::string_view) override {
    return version;
  }
  base::Result<accounts::Account> GetAccount(const base::Context&,
                                             std::string_view) override {
    return account;
  }
  base::Result<std::vector<accounts::Account>> ListAccounts(
      const base::Context&) override {
    return std::vector<accounts::Account>{account};
  }
  base::Result<accounts::Account> ValidateAuthorizedAccount(
      const base::Context&, std::string_view) override {
    return account;
  }
  base::Result<settings::Settings> Get(const base::Context&) override {
    settings::Settings s;
    s.global_launch_arguments = {"--global"};
    return s;
  }
  base::Status EnsureLayout(const std::string&) override { return base::Ok(); }
  base::Status Create(const base::Context&,
                      const sessions::PlaySession&) override {
    ++sessions;
    return base::Ok();
  }
  base::Status Finish(const base::Context&, std::string_view,
                      std::optional<int64_t>, bool, int64_t) override {
    return base::Ok();
  }
  void HandleFailedLaunch(const instances::Instance&) override {}
  void RecordLastKnownGood(const base::Context&,
                           const instances::Instance&) override {}
  bool Go(std::function<void(const base::Context&)>) override { return false; }
  base::Result<std::vector<operations::Operation>> ListLimit(
      const base::Context&, int) override {
    return std::vector<operations::Operation>{};
  }
  base::Status Begin() override { return gate.Begin(); }
  void End() override {
    gate.End();
    std::scoped_lock lock(mu);
    ++ended;
    cv.notify_all();
  }
  void Publish(std::string_view, events::Payload) override {}
  // Waits until an exit handling has ended its admission.
  void WaitExitHandled() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return ended > 0; });
  }

  instances::Instance instance;
  versions::GameVersion version;
  accounts::Account account;
  mutations::Gate gate;
  int sessions = 0;
  std::mutex mu;
  std::condition_variable cv;
  int ended = 0;
};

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

    launching::Coordinator::Ports p;
    p.registry = &registry_;
    p.gate = &ports_;
    p.instances = &ports_;
    p.versions = &ports_;
    p.accounts = &ports_;
    p.client_settings = &client_settings_;
    p.settings = &ports_;
    p.mod_layout = &ports_;
    p.sessions = &ports_;
    p.launcher = &launcher_;
    p.logs = &logs_;
    p.events = &ports_;
    p.recovery = &ports_;
    p.workers = &ports_;
    p.operations = &ports_;
    coordinator_ = std::make_unique<launching::Coordinator>(p);
  }
  ~LaunchingWiringTest() override { coordinator_->Close(); }

  void Game(const std::string& body, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(ports_.version.executable_path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(ports_.version.executable_path, perms);
  }

  std::string Settings() {
    return testsupport::ReadFile(fs::path(ports_.instance.directory) /
                                 launching::kClientSettingsFile);
  }
  bool Marker() {
    return fs::exists(fs::path(ports_.instance.directory) /
                      "clientsettings.json.kestrune-auth-injection");
  }

  testsupport::TempDir dir_;
  Ports ports_;
  mutations::Slot slot_;
  launching::Registry registry_{slot_};
  ClientSettingsAdapter client_settings_;
  InstanceLaunchLogs logs_;
  GameProcessLauncher launcher_;
  std::unique_ptr<launching::Coordinator> coordinator_;
};

TEST_F(LaunchingWiringTest, GameRunsWithItsLogAndCredentialsOnlyWhileItRuns) {
  fs::path fifo = dir_ / "release";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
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
  ports_.WaitExitHandled();
  EXPECT_THAT(Settings(), Not(HasSubstr("secret-key")));
  EXPECT_THAT(Settings(), Not(HasSubstr("playeruid")));
  EXPECT_FALSE(Marker());

  std::string dir = ports_.instance.directory;
  std::vector<std::string> args;
  std::stringstream lines(testsupport::ReadFile(fs::path(dir) / "args"));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  EXPECT_THAT(args, ElementsAre("--global", "--instance", "--dataPath", dir,
                                "--connect", "host:1"));

  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(fs::path(dir) / "Logs"))
    logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(logs[0].filename().string(),
                               std::regex(R"(\d{8}-\d{6}\.\d{9}\.log)")))
      << logs[0];
  EXPECT_EQ(fs::status(logs[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testsupport::ReadFile(logs[0]),
            "Executing: " + ports_.version.executable_path +
                " [arguments omitted]\nfrom the game\n");
  EXPECT_EQ(ports_.instance.status, "ready");
}

TEST_F(LaunchingWiringTest, NonExecutableGameStartsNothing) {
  Game("exit 0", fs::perms::owner_read | fs::perms::owner_write);
  auto session = coordinator_->Launch(base::Context(), "i1", std::nullopt);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().Text(),
            "PROCESS_START_FAILED: Failed to start Vintage Story");
  EXPECT_THAT(Settings(), Not(HasSubstr("secret-key")));
  EXPECT_FALSE(Marker());
  EXPECT_EQ(ports_.sessions, 0);
  EXPECT_TRUE(coordinator_->RunningInstanceIds().empty());
  ASSERT_TRUE(ports_.gate.BeginRelocation()) << "the data folder can move";
  ports_.gate.EndRelocation();
}

}  // namespace
}  // namespace kestrune::app
