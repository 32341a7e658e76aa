// The version services' storage ports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::versions {

class Repository {
 public:
  virtual ~Repository();
  // Newest installation first.
  virtual base::Result<std::vector<GameVersion>> ListVersions(
      const base::Context& ctx) = 0;
  // GAME_VERSION_NOT_FOUND when there is no such version.
  virtual base::Result<GameVersion> GetVersion(const base::Context& ctx,
                                               std::string_view id) = 0;
  // A plain insert: GAME_VERSION_ALREADY_INSTALLED when the id exists.
  virtual base::Status SaveVersion(const base::Context& ctx,
                                   const GameVersion& version) = 0;
  virtual base::Status UpdateVersion(const base::Context& ctx,
                                     const GameVersion& version) = 0;
  // Refused by the database while an instance still names the version.
  virtual base::Status DeleteVersion(const base::Context& ctx,
                                     std::string_view id) = 0;
};

class References {
 public:
  virtual ~References();
  // The name of the oldest instance that uses the version, or nullopt when
  // none does.
  virtual base::Result<std::optional<std::string>> VersionReference(
      const base::Context& ctx, std::string_view version_id) = 0;
};

}  // namespace kestrune::versions
