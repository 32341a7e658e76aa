#include "internal/instances/ports.hpp"

namespace kestrune::instances {

MutationLock::~MutationLock() = default;
CoverStorage::~CoverStorage() = default;
CloneStorage::~CloneStorage() = default;

}  // namespace kestrune::instances
