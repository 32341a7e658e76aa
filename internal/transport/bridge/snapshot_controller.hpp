// The backups tab's controller: manual snapshots of an instance, its list
// of snapshots, and their restore and deletion.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/snapshots/records.hpp"
#include "internal/snapshots/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/operation_dto.hpp"

namespace kestrune::bridge {

// A manual snapshot has neither `reason` nor `context`; the counts and the
// size are always there.
struct InstanceSnapshotDto {
  std::string id;
  std::string instance_id;
  std::string instance_name;
  std::string type;
  std::string reason;
  std::map<std::string, std::string> context;
  std::string game_version;  // the version's name
  base::Time created_at{};
  int64_t size_bytes = 0;
  int64_t mod_count = 0;
  int64_t world_count = 0;
};

InstanceSnapshotDto ToInstanceSnapshotDto(
    const snapshots::InstanceSnapshot& snapshot);
Json ToJson(const InstanceSnapshotDto& snapshot);

// Creating and restoring run within the call for as long as the copy
// takes; their progress reaches the page meanwhile as operation events.
// Failed restores and deletions are also logged at warning level.
class SnapshotController {
 public:
  struct Ports {
    snapshots::Service* svc = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit SnapshotController(Ports ports) : p_(ports) {}

  // The completed "snapshot_create" operation.
  base::Result<OperationDto> CreateInstanceSnapshot(
      const std::string& instance_id) const;
  base::Status DeleteInstanceSnapshot(const std::string& instance_id,
                                      const std::string& snapshot_id) const;
  // Newest first.
  base::Result<std::vector<InstanceSnapshotDto>> ListInstanceSnapshots(
      const std::string& instance_id) const;
  base::Status RestoreInstanceSnapshot(const std::string& instance_id,
                                       const std::string& snapshot_id) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const SnapshotController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
