// The adapters of the launching feature: the game process launcher as
// launching sees it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/launching/process.hpp"
#include "internal/platform/process/launcher.hpp"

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

}  // namespace kestrune::app
