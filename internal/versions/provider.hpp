// The narrow port through which other packages find game versions, installed
// or in the official catalog, and install a missing one from the catalog.
// `Capabilities` provides it.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::versions {

class VersionProvider {
 public:
  virtual ~VersionProvider();
  // The stored record, unverified; GAME_VERSION_NOT_FOUND when none.
  virtual base::Result<GameVersion> Get(const base::Context& ctx,
                                        std::string_view id) = 0;
  // The installed versions.
  virtual base::Result<std::vector<GameVersion>> List(
      const base::Context& ctx) = 0;
  // The official catalog merged with the installed versions.
  virtual base::Result<std::vector<AvailableGameVersion>> ListAvailable(
      const base::Context& ctx) = 0;
  // Installs a catalog version and blocks until it is installed.
  virtual base::Result<GameVersion> InstallCatalogAndWait(
      const base::Context& ctx, std::string_view id) = 0;
};

}  // namespace kestrune::versions
