/*
 * Gives the abstract interfaces their out-of-line destructors; a derived destructor calls its
 * base's, so implementations and fakes alike must link against these definitions.
 */
#include "internal/snapshots/ports.hpp"
#include "internal/snapshots/readers.hpp"

namespace kestrune::snapshots {

Storage::~Storage() = default;
DataFiles::~DataFiles() = default;
RestoreFiles::~RestoreFiles() = default;
InstanceReader::~InstanceReader() = default;
ModStore::~ModStore() = default;
Catalog::~Catalog() = default;
ArchiveInfoReader::~ArchiveInfoReader() = default;
LastKnownGoodReference::~LastKnownGoodReference() = default;
DiskSpaceChecker::~DiskSpaceChecker() = default;
SnapshotReader::~SnapshotReader() = default;
ModConfiguration::~ModConfiguration() = default;

}  // namespace kestrune::snapshots
