// Free-space probes: bytes available to the calling user (quotas and
// reserved blocks honoured) on the volume of a path.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "internal/instances/migration.hpp"
#include "internal/snapshots/ports.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::platform::filesystem {

// statvfs: f_bavail × f_frsize, capped at the largest signed 64-bit value.
class DiskSpace final : public versions::DiskSpace,
                        public kestrune::snapshots::DiskSpaceChecker {
 public:
  base::Result<int64_t> Available(const std::string& path) const override;
};

// The same for a path that may not exist yet: the volume of its nearest
// existing ancestor.
class ImportDiskSpace final : public instances::MigrationDiskSpace {
 public:
  base::Result<int64_t> Available(const std::string& path) const override;
};

}  // namespace kestrune::platform::filesystem
