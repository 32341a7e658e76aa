// Turns a downloaded catalog distribution file into a version folder. The
// Linux distributions are archives (.tar.gz, .tgz, .zip) and go to the
// archive installer; any other file is taken for the official Windows
// installer, which is run silently into the folder while its per-user
// registration is saved before and put back after the run.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/gameversion/process.hpp"
#include "internal/platform/gameversion/registry.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::platform::gameversion {

class Installer final : public versions::PackageInstaller {
 public:
  struct Ports {
    versions::LocalInstaller* archives = nullptr;
    Registry* registry = nullptr;
    InstallerProcess* process = nullptr;
  };

  explicit Installer(Ports ports);

  // The target is replaced. After a failed run the target is removed,
  // except when measuring the installed folder fails.
  base::Result<versions::InstalledFiles> Install(
      const base::Context& ctx, const std::string& download_path,
      const std::string& target,
      const versions::ProgressFunc& progress) override;

 private:
  base::Result<versions::InstalledFiles> RunOfficialInstaller(
      const base::Context& ctx, const std::string& download_path,
      const std::string& target);

  Ports ports_;
};

// The silent switches, in order, with the target folder last.
std::vector<std::string> InstallerArguments(const std::string& installer,
                                            const std::string& target);

}  // namespace kestrune::platform::gameversion
