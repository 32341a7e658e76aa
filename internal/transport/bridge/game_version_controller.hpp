// The versions screen's controller: installed game versions, the official
// catalog, installs from the catalog or from a local archive, installer or
// folder, and removal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/operation_dto.hpp"
#include "internal/transport/bridge/version_dto.hpp"
#include "internal/versions/capabilities.hpp"

namespace kestrune::bridge {

// The page's request for a local install. Absent keys stay empty: an empty
// name installs under the id, an empty executable path is searched for and
// an empty checksum is not checked.
struct InstallVersionRequest {
  std::string id;
  std::string name;
  std::string source_path;
  std::string executable_relative_path;
  std::string expected_sha256;
};

// A JSON object (null reads as an empty request); unknown keys are ignored.
base::Status FromJson(const Json& value, InstallVersionRequest& out);

// Holds no state; the capabilities and the lifecycle must outlive it.
class GameVersionController {
 public:
  struct Ports {
    versions::Capabilities* versions = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit GameVersionController(Ports ports) : p_(ports) {}

  // Returns once the install has ended, with its finished record; the page
  // follows it through the operation events meanwhile.
  base::Result<OperationDto> InstallLocalVersion(
      InstallVersionRequest request) const;
  // Returns at once with the queued record; the install goes on in the
  // background.
  base::Result<OperationDto> InstallVersion(std::string version_id) const;
  base::Result<std::vector<AvailableGameVersionDto>> ListAvailableVersions()
      const;
  base::Result<std::vector<GameVersionDto>> ListInstalledVersions() const;
  base::Status RemoveVersion(std::string version_id, bool delete_files) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const GameVersionController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
