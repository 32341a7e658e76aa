// Instance packages: export, inspection and import over the package files,
// the instance services and the installed game versions.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::app {

// Packages read catalog details through the catalog service.
class PackageCatalogAdapter final : public instances::PackageCatalog {
 public:
  explicit PackageCatalogAdapter(mods::CatalogService& service)
      : service_(service) {}
  base::Result<mods::ModDetails> Get(const base::Context& ctx,
                                     std::string_view mod_id) override {
    return service_.GetCatalogMod(ctx, mod_id);
  }

 private:
  mods::CatalogService& service_;
};

// Packages read downloaded releases through the catalog service.
class PackageDownloadedAdapter final : public instances::PackageDownloadedMods {
 public:
  explicit PackageDownloadedAdapter(mods::CatalogService& service)
      : service_(service) {}
  base::Result<mods::DownloadedMod> Get(const base::Context& ctx,
                                        std::string_view mod_id,
                                        std::string_view release_id) override {
    return service_.GetDownloadedMod(ctx, mod_id, release_id);
  }

 private:
  mods::CatalogService& service_;
};

// Imports download catalog mods through the catalog service and disable
// them through the installed-mod service.
class PackageCatalogModInstaller final : public instances::CatalogModInstaller {
 public:
  PackageCatalogModInstaller(mods::Service& installed,
                             mods::CatalogService& catalog)
      : installed_(installed), catalog_(catalog) {}
  mods::ModTaskOutcome DownloadCatalogMod(
      const base::Context& ctx,
      const mods::DownloadModRequest& request) override {
    return catalog_.DownloadCatalogMod(ctx, request);
  }
  base::Status RemoveDownloadedModsIfUnused(
      const base::Context& ctx,
      const std::vector<mods::DownloadedMod>& releases) override {
    return catalog_.RemoveDownloadedModsIfUnusedLocked(ctx, releases);
  }
  base::Result<mods::InstalledMod> SetModEnabled(const base::Context& ctx,
                                                 std::string_view mod_id,
                                                 bool enabled) override {
    return installed_.SetModEnabled(ctx, mod_id, enabled);
  }

 private:
  mods::Service& installed_;
  mods::CatalogService& catalog_;
};

struct PackageServices {
  instances::PackageService* packages = nullptr;
};

// Instance package export, inspection and import; after the instances
// and the mods. Adds the repair of interrupted clones and imports to the
// start-up repairs.
void WirePackages(Core& core, Services& services);

// The instance-package controller, at its place among the controllers.
void BindInstancePackageController(Core& core, const Services& services,
                                   bridge::Dispatcher& controllers);

}  // namespace kestrune::app
