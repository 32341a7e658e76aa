// Instance packages: export, inspection and import over the package files,
// the instance services and the installed game versions.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::app {

struct PackageServices {
  instances::PackageService* packages = nullptr;
};

// Instance package export, inspection and import; after the instances.
void WirePackages(Core& core, Services& services);

// The instance-package controller, at its place among the controllers.
void BindInstancePackageController(Core& core, const Services& services,
                                   bridge::Dispatcher& controllers);

}  // namespace kestrune::app
