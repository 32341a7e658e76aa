// Launching: the running-game registry over the instance slot, the game
// process launcher, the Optimum client, the launch coordinator over its
// ports, and the play-time statistics over the sessions.
#include "internal/app/launching_wiring.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/id.hpp"
#include "internal/app/accounts_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/presence_wiring.hpp"
#include "internal/app/running_games.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/gamelog/watcher.hpp"
#include "internal/optimum/service.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/optimum/locator.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"

namespace kestrune::app {

namespace {

// Adapts the platform's process, log file and Optimum service to the launching ports, and wires
// the coordinator that uses them. A launch goes through GameProcessLauncher::Start, which wraps
// the running process in a GameProcess, while InstanceLaunchLogs::Open yields a LaunchLogFile
// whose descriptor can serve as the game's output. WireLaunching makes each port in the keeper
// before the coordinator, so the coordinator is destroyed ahead of them. Accounts and presence are
// optional; the versions have to be published already.
class GameProcess final : public launching::Process {
 public:
  explicit GameProcess(std::shared_ptr<platform::process::Running> running)
      : running_(std::move(running)) {}

  base::Status Kill() override { return running_->Kill(); }
  int Pid() const override { return static_cast<int>(running_->PID()); }
  base::Status Stop() override { return running_->Stop(); }
  launching::ProcessExit Wait() override {
    platform::process::ExitStatus status = running_->Wait();
    // The status is a local, so its error can be moved out into the port's own exit type.
    return {status.code, std::move(status.error)};
  }

 private:
  std::shared_ptr<platform::process::Running> running_;
};

// Owns the descriptor of one log; the path is kept only to name the file in errors.
class LaunchLogFile final : public launching::LaunchLog {
 public:
  LaunchLogFile(platform::confinedfs::Fd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  base::Status Write(std::string_view text) override {
    // A write may take only part of the text, so the loop goes on with the rest: if 4 of 10 bytes
    // are taken, 6 remain. Empty text succeeds without a system call.
    while (!text.empty()) {
      ssize_t n = ::write(fd_.Get(), text.data(), text.size());
      // Interrupted by a signal before anything was written, so the same text is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A return of 0 sets no errno, so it is reported as EIO instead of whatever an earlier
        // call left there. Treating it as a failure also keeps the loop from spinning.
        return base::Fail(fmt::format("write {}: {}", path_,
                                      std::strerror(n < 0 ? errno : EIO)));
      }
      text.remove_prefix(static_cast<size_t>(n));
    }
    return base::Ok();
  }
  // Lends the descriptor without giving it up; it stays valid only until Close or the end of this
  // object.
  int Descriptor() const override { return fd_.Get(); }
  base::Status Close() override { return fd_.Close(path_); }

 private:
  platform::confinedfs::Fd fd_;
  std::string path_;
};

class OptimumLaunchAdapter final : public launching::OptimumResolver {
 public:
  explicit OptimumLaunchAdapter(optimum::Service& service)
      : service_(service) {}
  base::Result<launching::OptimumTarget> Resolve(
      const std::string& configured_path,
      const std::string& game_folder) override {
    // A failed resolve returns its error from here; otherwise the three fields a launch needs are
    // copied into the launching type, which keeps that package free of the Optimum one.
    KST_ASSIGN(optimum::Installation installation,
               service_.Resolve(configured_path, game_folder));
    return launching::OptimumTarget{installation.executable,
                                    installation.working_directory,
                                    installation.exclusive};
  }

 private:
  optimum::Service& service_;
};

}  // namespace

base::Result<std::shared_ptr<launching::Process>> GameProcessLauncher::Start(
    const base::Context& ctx, const std::string& executable,
    const std::vector<std::string>& arguments, const std::string& working_dir,
    const std::map<std::string, std::string>& extra_env, int output_fd) {
  // If the start fails, its error is returned and no GameProcess is made.
  KST_ASSIGN(std::shared_ptr<platform::process::Running> running,
             launcher_.Start(ctx, executable, arguments, working_dir,
                             extra_env, output_fd));
  return std::make_shared<GameProcess>(std::move(running));
}

base::Status InstanceLaunchLogs::Harden(const std::string& logs_dir) {
  return platform::instancedirectory::LaunchLogs().Harden(logs_dir);
}

base::Result<std::shared_ptr<launching::LaunchLog>> InstanceLaunchLogs::Open(
    const std::string& path) {
  KST_ASSIGN(platform::confinedfs::Fd fd,
             platform::instancedirectory::LaunchLogs().Open(path));
  // The descriptor moves into the log object, which from then on is its only owner.
  return std::make_shared<LaunchLogFile>(std::move(fd), path);
}

void WireLaunching(Core& core, Services& services) {
  // Looked up with Find and checked for null, unlike the versions below, because the launcher can
  // be wired without accounts or presence. The matching ports are then left unset.
  const AccountServices* account_services = services.Find<AccountServices>();
  const PresenceServices* presence_services = services.Find<PresenceServices>();
  LaunchingServices built;
  built.statistics = &core.keep.Make<statistics::Service>(core.sessions);
  built.registry = &core.keep.Make<launching::Registry>(core.slot);
  built.process_launcher = &core.keep.Make<GameProcessLauncher>();
  built.optimum = &core.keep.Make<optimum::Service>(
      core.keep.Make<platform::optimum::Locator>());
  // The coordinator gets its own row object over the shared database; the instance wiring makes
  // another one, and both work on the same rows.
  auto& instances = core.keep.Make<platform::sqlite::InstanceRows>(core.database);
  launching::Coordinator::Ports ports;
  ports.registry = built.registry;
  ports.gate = &core.gate;
  ports.instances = &instances;
  ports.versions = services.Get<VersionServices>().versions;
  if (account_services != nullptr) ports.accounts = account_services->accounts;
  ports.client_settings =
      &core.keep.Make<platform::filesystem::ClientSettingsService>();
  ports.settings = &core.settings_reader;
  ports.mod_layout = &core.keep.Make<platform::filesystem::ModFileManager>();
  ports.mods = &core.keep.Make<EnabledModAdapter>();
  ports.optimum = &core.keep.Make<OptimumLaunchAdapter>(*built.optimum);
  ports.sessions = &core.sessions;
  ports.launcher = built.process_launcher;
  ports.logs = &core.keep.Make<InstanceLaunchLogs>();
  ports.events = &core.events;
  // The coordinator needs its recovery port now, but the real service comes later. It is given the
  // cell, and the same cell is published below so that it can be filled.
  auto& recovery = core.keep.Make<LaunchRecoveryCell>();
  ports.recovery = &recovery;
  ports.startup_window =
      std::chrono::duration_cast<base::Duration>(core.options.startup_window);
  ports.workers = &core.workers;
  ports.operations = &core.operations;
  if (presence_services != nullptr)
    ports.presence = presence_services->presence;
  // The notes lie on disk under the data root, so they outlast a killed launcher and let the next
  // start recognise a game that is still running.
  ports.identities =
      &core.keep.Make<GameIdentityFiles>(core.data_root + "/cache/running-games");
  ports.now = base::Now;
  ports.new_id = base::NewId;
  ports.watch_log = [](const std::string& name, const std::string& path) {
    return gamelog::Watch(name, path);
  };
  // Built once every port is set, since the ports are handed over here; a port assigned after this
  // line might not reach the coordinator.
  built.coordinator = &core.keep.Make<launching::Coordinator>(ports);
  built.recovery = &recovery;
  // Closes a circle: the accounts are wired first, yet their clean-up needs the coordinator.
  // Without accounts, or without a cell to fill, there is nothing to connect. The lambda copies
  // the coordinator's pointer, because `built` ends with this function.
  if (account_services != nullptr &&
      account_services->account_cleanup != nullptr) {
    account_services->account_cleanup->Fill(
        [coordinator = built.coordinator](const base::Context& ctx,
                                          std::string_view account_id) {
          return coordinator->ClearAccountFromInstances(ctx, account_id);
        });
  }
  services.Publish(built);
}

}  // namespace kestrune::app
