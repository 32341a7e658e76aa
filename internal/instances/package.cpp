/*
 * Holds the out-of-line virtual destructors of the four ports used for package files.
 */
#include "internal/instances/package.hpp"

namespace kestrune::instances {

PackageArchive::~PackageArchive() = default;
PackageIO::~PackageIO() = default;
PackageFiles::~PackageFiles() = default;
ImportJournal::~ImportJournal() = default;

}  // namespace kestrune::instances
