// The narrow port through which other packages read installed game
// versions. `QueryService` provides it.
#pragma once

#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::versions {

class VersionReader {
 public:
  virtual ~VersionReader();
  // The stored record, unverified; GAME_VERSION_NOT_FOUND when none.
  virtual base::Result<GameVersion> Get(const base::Context& ctx,
                                        std::string_view id) = 0;
  // The verified record whose executable exists; GAME_VERSION_NOT_FOUND
  // otherwise.
  virtual base::Result<GameVersion> ResolveExecutable(
      const base::Context& ctx, std::string_view id) = 0;
};

}  // namespace kestrune::versions
