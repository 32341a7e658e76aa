/*
 * Defines the port interfaces' virtual destructors out of line; every derived class's destructor
 * calls one, so linking needs this file.
 */
#include "internal/instances/ports.hpp"

namespace kestrune::instances {

CoverStorage::~CoverStorage() = default;
CloneStorage::~CloneStorage() = default;
PackageCatalog::~PackageCatalog() = default;
PackageDownloadedMods::~PackageDownloadedMods() = default;
CatalogModInstaller::~CatalogModInstaller() = default;

}  // namespace kestrune::instances
