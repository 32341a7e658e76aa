// Stand-ins for the launch coordinator's ports that are not about the game
// process, its log or its client-settings file, for the tests and helpers
// of the launching wiring.
#pragma once

#include "internal/launching/coordinator.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/mutations/mutations_testing.hpp"

namespace kestrune::app {

// One object plays ten of the coordinator's ports, so a test sets up a launch by filling the
// public instance, version and account. The readers return copies of those members whatever id is
// asked for. Most writes are accepted and dropped; what remains to be checked is the instance's
// status, the number of sessions created and the admissions that have ended. Wire joins the fakes
// to the parts the test supplies, and the coordinator then points into this object, which must
// outlive it.
struct LaunchFakes final : launching::InstanceReader,
                           versions::VersionReader,
                           accounts::AccountReader,
                           settings::SettingsReader,
                           launching::ModLayout,
                           sessions::SessionRecorder,
                           launching::LaunchRecovery,
                           base::WorkerGroup,
                           operations::OperationLister,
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
    // A full save changes nothing here; the stored instance changes only through the run state
    // below.
    return base::Ok();
  }
  base::Status SaveInstanceRunState(const base::Context&, std::string_view,
                                    std::string_view status,
                                    std::optional<base::Time>,
                                    base::Time) override {
    // Keeps the new status, so that later reads and the test see it; the id and both times are
    // ignored.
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
  // Overloads the version reader's Get: this one takes only a context and is const. The single
  // global argument gives a test something to look for in the started game's arguments.
  base::Result<settings::Settings> Get(const base::Context&) const override {
    settings::Settings s;
    s.global_launch_arguments = {"--global"};
    return s;
  }
  base::Status EnsureLayout(const std::string&) override { return base::Ok(); }
  base::Status Create(const base::Context&,
                      const sessions::PlaySession&) override {
    // Counts the sessions begun; Finish leaves the number alone, so it does not tell how many are
    // still open.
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
  // Refuses the work and never runs it, so whatever the coordinator hands to its workers does not
  // happen in these tests.
  bool Go(std::function<void(const base::Context&)>) override { return false; }
  base::Result<std::vector<operations::Operation>> ListLimit(
      const base::Context&, int) override {
    // An empty list means that no operation stands in the way of a launch.
    return std::vector<operations::Operation>{};
  }
  void Publish(std::string_view, events::Payload) override {}
  // Waits until an exit handling has ended its admission.
  void WaitExitHandled() { admissions.WaitEnded(1); }

  // The coordinator over these fakes and the real process, launch logs and
  // client-settings file.
  launching::Coordinator::Ports Wire(launching::Registry& registry,
                                     launching::ClientSettingsPatcher& settings,
                                     launching::ProcessLauncher& launcher,
                                     launching::LaunchLogs& logs) {
    // Ports not named below, such as mods, optimum, presence and identities, keep the defaults of
    // the Ports struct.
    launching::Coordinator::Ports p;
    p.registry = &registry;
    // The coordinator gets the counting gate and not the plain one; otherwise WaitExitHandled
    // would have no ends to count.
    p.gate = &admissions;
    p.instances = this;
    p.versions = this;
    p.accounts = this;
    p.client_settings = &settings;
    p.settings = this;
    p.mod_layout = this;
    p.sessions = this;
    p.launcher = &launcher;
    p.logs = &logs;
    p.events = this;
    p.recovery = this;
    p.workers = this;
    p.operations = this;
    return p;
  }

  instances::Instance instance;
  versions::GameVersion version;
  accounts::Account account;
  // Must stay declared before `admissions`, which is built on it: members are initialised in the
  // order of declaration and destroyed in reverse.
  mutations::Gate gate;
  // The real gate, counting ends so that a test can wait for an exit
  // handling to finish.
  mutations::testkit::FakeGate admissions{gate};
  int sessions = 0;
};

}  // namespace kestrune::app
