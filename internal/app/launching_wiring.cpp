// Launching: the running-game registry over the instance slot, the game
// process launcher, and the play-time statistics over the sessions.
#include "internal/app/launching_wiring.hpp"

#include "internal/app/wiring.hpp"

namespace kestrune::app {

namespace {

class GameProcess final : public launching::Process {
 public:
  explicit GameProcess(std::shared_ptr<platform::process::Running> running)
      : running_(std::move(running)) {}

  base::Status Kill() override { return running_->Kill(); }
  int Pid() const override { return static_cast<int>(running_->PID()); }
  base::Status Stop() override { return running_->Stop(); }
  launching::ProcessExit Wait() override {
    platform::process::ExitStatus status = running_->Wait();
    return {status.code, std::move(status.error)};
  }

 private:
  std::shared_ptr<platform::process::Running> running_;
};

}  // namespace

base::Result<std::shared_ptr<launching::Process>> GameProcessLauncher::Start(
    const base::Context& ctx, const std::string& executable,
    const std::vector<std::string>& arguments, const std::string& working_dir,
    const std::map<std::string, std::string>& extra_env, int output_fd) {
  KST_ASSIGN(std::shared_ptr<platform::process::Running> running,
             launcher_.Start(ctx, executable, arguments, working_dir,
                             extra_env, output_fd));
  return std::make_shared<GameProcess>(std::move(running));
}


void WireLaunching(Core& core, Services& services) {
  services.statistics = &core.keep.Make<statistics::Service>(
      core.keep.Make<statistics::SessionsReaderOver<sessions::Service>>(
          core.sessions));
  services.registry = &core.keep.Make<launching::Registry>(core.slot);
  services.process_launcher = &core.keep.Make<GameProcessLauncher>();
}

}  // namespace kestrune::app
