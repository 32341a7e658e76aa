// The launching feature: its services, and the adapters that give the
// launch coordinator the game process and its launch logs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/launching/coordinator.hpp"
#include "internal/launching/ports.hpp"
#include "internal/launching/process.hpp"
#include "internal/launching/registry.hpp"
#include "internal/optimum/service.hpp"
#include "internal/platform/process/launcher.hpp"
#include "internal/statistics/service.hpp"

namespace kestrune::app {

class GameProcessLauncher final : public launching::ProcessLauncher {
 public:
  base::Result<std::shared_ptr<launching::Process>> Start(
      const base::Context& ctx, const std::string& executable,
      const std::vector<std::string>& arguments, const std::string& working_dir,
      const std::map<std::string, std::string>& extra_env,
      int output_fd) override;

 private:
  platform::process::OSLauncher launcher_;
};

// Launch logs in the instance's owner-only Logs folder.
class InstanceLaunchLogs final : public launching::LaunchLogs {
 public:
  base::Status Harden(const std::string& logs_dir) override;
  base::Result<std::shared_ptr<launching::LaunchLog>> Open(
      const std::string& path) override;
};

// The coordinator's recovery service, built after it: until the recovery
// wiring fills the cell a launch reports to nobody. Filled once during
// start-up, before any game runs, and only read afterwards.
class LaunchRecoveryCell final : public launching::LaunchRecovery {
 public:
  void Fill(launching::LaunchRecovery* recovery) { recovery_ = recovery; }
  void HandleFailedLaunch(const instances::Instance& instance) override {
    if (recovery_ != nullptr) recovery_->HandleFailedLaunch(instance);
  }
  void RecordLastKnownGood(const base::Context& ctx,
                           const instances::Instance& instance) override {
    if (recovery_ != nullptr) recovery_->RecordLastKnownGood(ctx, instance);
  }

 private:
  launching::LaunchRecovery* recovery_ = nullptr;
};

struct LaunchingServices {
  statistics::Service* statistics = nullptr;
  // The launcher's one instance lock, and the games it started.
  launching::Registry* registry = nullptr;
  launching::ProcessLauncher* process_launcher = nullptr;
  optimum::Service* optimum = nullptr;
  // Closed by the container last, after recording the established games.
  launching::Coordinator* coordinator = nullptr;
  LaunchRecoveryCell* recovery = nullptr;
};

// The running-game registry, the game process launcher and the play-time
// statistics; after the versions, presence and accounts, whose clean-up
// cell it fills.
void WireLaunching(Core& core, Services& services);

}  // namespace kestrune::app
