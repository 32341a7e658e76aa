/*
 * Anchors the virtual destructors of the two folder ports here.
 */
#include "internal/instances/directories.hpp"

namespace kestrune::instances {

DirectoryAllocation::~DirectoryAllocation() = default;
DirectoryStorage::~DirectoryStorage() = default;

}  // namespace kestrune::instances
