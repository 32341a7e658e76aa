// Instance packages: export, inspection and import over the package files,
// the instance services and the installed game versions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/versions/capabilities.hpp"

namespace kestrune::app {

// The version capabilities as the package service reads them.
class PackageVersions final : public instances::PackageVersionReader {
 public:
  explicit PackageVersions(versions::Capabilities& versions)
      : versions_(versions) {}
  base::Result<versions::GameVersion> Get(const base::Context& ctx,
                                          std::string_view id) override {
    return versions_.Get(ctx, id);
  }
  base::Result<std::vector<versions::GameVersion>> List(
      const base::Context& ctx) override {
    return versions_.List(ctx);
  }
  base::Result<std::vector<versions::AvailableGameVersion>> ListAvailable(
      const base::Context& ctx) override {
    return versions_.ListAvailable(ctx);
  }
  base::Result<versions::GameVersion> InstallCatalogAndWait(
      const base::Context& ctx, std::string_view id) override {
    return versions_.InstallCatalogAndWait(ctx, id);
  }

 private:
  versions::Capabilities& versions_;
};

struct PackageServices {
  instances::PackageService* packages = nullptr;
};

// Instance package export, inspection and import; after the instances.
void WirePackages(Core& core, Services& services);

// The instance-package controller, at its place among the controllers.
void BindInstancePackageController(Core& core, const Services& services,
                                   bridge::Dispatcher& controllers);

}  // namespace kestrune::app
