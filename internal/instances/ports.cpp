#include "internal/instances/ports.hpp"

namespace kestrune::instances {

MutationGate::~MutationGate() = default;
MutationLock::~MutationLock() = default;
VersionReader::~VersionReader() = default;
CoverStorage::~CoverStorage() = default;
CloneStorage::~CloneStorage() = default;

}  // namespace kestrune::instances
