#include "internal/recovery/ports.hpp"

namespace kestrune::recovery {

SnapshotReader::~SnapshotReader() = default;
ModConfiguration::~ModConfiguration() = default;
InstanceReader::~InstanceReader() = default;

}  // namespace kestrune::recovery
