#include "internal/versions/catalog_install.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::versions {

Catalog::~Catalog() = default;
LocalInstaller::~LocalInstaller() = default;
PackageInstaller::~PackageInstaller() = default;
Filesystem::~Filesystem() = default;
DiskSpace::~DiskSpace() = default;
MutationGate::~MutationGate() = default;
CatalogInstaller::~CatalogInstaller() = default;

}  // namespace kestrune::versions
