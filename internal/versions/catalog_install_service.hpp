// Installs a game version the official catalog offers: checks the request,
// creates a tracked operation, downloads the distribution file into the
// data folder, hands it to the package installer to fill the version
// folder, writes the marker and the record, and reports every step as
// operation events. The operation's worker holds one admission of the
// mutation gate from the request until it returns.
#pragma once

#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/downloads/downloads.hpp"
#include "internal/events/publisher.hpp"
#include "internal/versions/catalog_install.hpp"
#include "internal/versions/install_runtime.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/query_service.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::versions {

class CatalogInstallService final : public CatalogInstaller {
 public:
  struct Ports {
    Repository* repository = nullptr;
    QueryService* query = nullptr;
    downloads::Downloader* downloader = nullptr;  // null: not configured
    PackageInstaller* package_installer = nullptr;  // null: not configured
    DiskSpace* disk_space = nullptr;                // null: not checked
    InstallRuntime* runtime = nullptr;
    events::Publisher* events = nullptr;
    std::string data_root = {};
  };

  explicit CatalogInstallService(Ports ports);

  // The queued operation and the future of its record; on a refusal no
  // operation exists.
  base::Result<Install> InstallCatalog(const base::Context& ctx,
                                       std::string_view id) override;
  // Waits for the record; GAME_VERSION_INSTALL_FAILED when the install
  // fails or ctx ends first (the install then goes on).
  base::Result<GameVersion> InstallCatalogAndWait(const base::Context& ctx,
                                                  std::string_view id) override;

 private:
  base::Result<Install> StartAdmitted(const base::Context& ctx,
                                      std::string_view id);
  base::Status CheckDiskSpace(const AvailableGameVersion& entry) const;
  base::Result<GameVersion> Run(const base::Context& ctx,
                                operations::Operation op,
                                const AvailableGameVersion& entry,
                                bool replace);
  base::Status Download(const base::Context& ctx, operations::Operation& op,
                        const AvailableGameVersion& entry,
                        const std::string& path);
  base::Result<GameVersion> InstallDownloaded(const base::Context& ctx,
                                              operations::Operation& op,
                                              const AvailableGameVersion& entry,
                                              const std::string& path,
                                              bool replace);

  Ports ports_;
};

}  // namespace kestrune::versions
