// The handle of a catalog install and the port of the service that starts
// one.
#pragma once

#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/future.hpp"
#include "internal/operations/operation.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::versions {

// A started catalog install: the operation as created ("queued") and the
// installed record once the worker has finished.
struct Install {
  operations::Operation operation;
  base::Future<GameVersion> result;

  // Waits for the worker's result; the end of ctx returns its failure and
  // leaves the install running.
  base::Result<GameVersion> Wait(const base::Context& ctx) const {
    return result.Get(ctx);
  }
};

class CatalogInstaller {
 public:
  virtual ~CatalogInstaller();
  virtual base::Result<Install> InstallCatalog(const base::Context& ctx,
                                               std::string_view id) = 0;
  virtual base::Result<GameVersion> InstallCatalogAndWait(
      const base::Context& ctx, std::string_view id) = 0;
};

}  // namespace kestrune::versions
