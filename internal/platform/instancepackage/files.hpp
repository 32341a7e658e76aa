// The file work around packages that is not the package itself: hashing
// mod files, collecting an instance's configuration files, and undoing a
// failed import in a folder that held files before. Folders are walked
// through confined handles, never through a link.
#pragma once

#include "internal/instances/package.hpp"

namespace kestrune::platform::instancepackage {

class Files final : public instances::PackageFiles {
 public:
  base::Result<std::string> Sha256(const std::string& path) override;
  base::Result<std::vector<std::string>> CollectConfigs(
      const std::string& instance_dir) override;
  bool IsRegularFile(const std::string& path) override;
  base::Result<std::optional<std::set<std::string>>> Snapshot(
      const std::string& dir) override;
  base::Status RemoveAdded(const std::string& dir,
                           const std::set<std::string>& before) override;
};

}  // namespace kestrune::platform::instancepackage
