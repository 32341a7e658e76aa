#include "internal/versions/catalog_install.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/provider.hpp"
#include "internal/versions/reader.hpp"

namespace kestrune::versions {

Catalog::~Catalog() = default;
LocalInstaller::~LocalInstaller() = default;
PackageInstaller::~PackageInstaller() = default;
Filesystem::~Filesystem() = default;
DiskSpace::~DiskSpace() = default;
VersionReader::~VersionReader() = default;
VersionProvider::~VersionProvider() = default;
CatalogInstaller::~CatalogInstaller() = default;

}  // namespace kestrune::versions
