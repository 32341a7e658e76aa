// The one object through which the rest of the launcher lists, gets,
// installs and removes game versions and resolves a version's executable.
// Each operation forwards to one service; consumers hold it through the
// narrow reader and provider ports. Owns nothing; the services outlive it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/operations/operation.hpp"
#include "internal/versions/catalog_install.hpp"
#include "internal/versions/game_version.hpp"
#include "internal/versions/local_install_service.hpp"
#include "internal/versions/provider.hpp"
#include "internal/versions/query_service.hpp"
#include "internal/versions/reader.hpp"
#include "internal/versions/removal_service.hpp"

namespace kestrune::versions {

class Capabilities final : public VersionReader, public VersionProvider {
 public:
  // `catalog_install` may be null: catalog installs then answer
  // VERSION_CATALOG_UNAVAILABLE "Game version downloads are not configured".
  Capabilities(QueryService& query, LocalInstallService& local_install,
               CatalogInstaller* catalog_install, RemovalService& removal);

  base::Result<GameVersion> Get(const base::Context& ctx,
                                std::string_view id) override;
  base::Result<std::vector<GameVersion>> List(
      const base::Context& ctx) override;
  base::Result<std::vector<AvailableGameVersion>> ListAvailable(
      const base::Context& ctx) override;
  base::Result<GameVersion> ResolveExecutable(const base::Context& ctx,
                                              std::string_view id) override;
  base::Result<Install> InstallCatalog(const base::Context& ctx,
                                       std::string_view id);
  base::Result<GameVersion> InstallCatalogAndWait(const base::Context& ctx,
                                                  std::string_view id) override;
  base::Result<operations::Operation> InstallLocal(
      const base::Context& ctx, const LocalInstallRequest& request);
  base::Status Remove(const base::Context& ctx, std::string_view id,
                      bool delete_files);

 private:
  QueryService& query_;
  LocalInstallService& local_install_;
  CatalogInstaller* catalog_install_;
  RemovalService& removal_;
};

}  // namespace kestrune::versions
