#include "internal/instances/package.hpp"

namespace kestrune::instances {

PackageArchive::~PackageArchive() = default;
PackageIO::~PackageIO() = default;

}  // namespace kestrune::instances
