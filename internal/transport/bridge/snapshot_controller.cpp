/*
 * Passes the page's snapshot requests to the snapshot service and turns the answers into the
 * page's records. Each request takes its context from the lifecycle and calls the service once; an
 * error goes back to the page in place of a result. A listed snapshot is converted in two steps,
 * first into a plain struct and then into JSON, where the key names are set.
 */
#include "internal/transport/bridge/snapshot_controller.hpp"

#include <utility>

#include "base/log.hpp"

namespace kestrune::bridge {

namespace {

// The page's failure, also in the log with the snapshot it concerned.
base::Status Logged(base::Status status, const char* message,
                    const std::string& instance_id,
                    const std::string& snapshot_id) {
  // A success passes through without a log line; the status is returned unchanged in both cases,
  // so wrapping a call in this never alters what the page sees.
  if (!status) {
    base::log::Warn(message, {{"instanceId", instance_id},
                              {"snapshotId", snapshot_id},
                              {"error", status.error()}});
  }
  return status;
}

}  // namespace

InstanceSnapshotDto ToInstanceSnapshotDto(
    const snapshots::InstanceSnapshot& snapshot) {
  // A member left out of this list would still compile and keep its default, so a new field has to
  // be added here as well as in ToJson.
  return InstanceSnapshotDto{
      .id = snapshot.id,
      .instance_id = snapshot.instance_id,
      .instance_name = snapshot.instance_name,
      .type = snapshot.type,
      .reason = snapshot.reason,
      .context = snapshot.context,
      .game_version = snapshot.game_version,
      .created_at = snapshot.created_at,
      .size_bytes = snapshot.size_bytes,
      .mod_count = snapshot.mod_count,
      .world_count = snapshot.world_count,
  };
}

// An empty reason or context leaves its key out altogether, while a zero is still written: a size
// of 0 gives "sizeBytes": 0.
Json ToJson(const InstanceSnapshotDto& snapshot) {
  return Record()
      .Set("id", snapshot.id)
      .Set("instanceId", snapshot.instance_id)
      .Set("instanceName", snapshot.instance_name)
      .Set("type", snapshot.type)
      .SetUnlessEmpty("reason", snapshot.reason)
      .SetUnlessEmpty("context", snapshot.context)
      .Set("gameVersion", snapshot.game_version)
      .Set("createdAt", snapshot.created_at)
      .Set("sizeBytes", snapshot.size_bytes)
      .Set("modCount", snapshot.mod_count)
      .Set("worldCount", snapshot.world_count)
      .Build();
}

base::Result<OperationDto> SnapshotController::CreateInstanceSnapshot(
    const std::string& instance_id) const {
  KST_ASSIGN(operations::Operation operation,
             p_.svc->Create(Context(), instance_id));
  return ToOperationDto(operation);
}

base::Status SnapshotController::DeleteInstanceSnapshot(
    const std::string& instance_id, const std::string& snapshot_id) const {
  // Both ids are plain strings, so swapping them would compile; the instance comes first in the
  // service call and in Logged alike.
  return Logged(p_.svc->Delete(Context(), instance_id, snapshot_id),
                "snapshot delete request failed", instance_id, snapshot_id);
}

base::Result<std::vector<InstanceSnapshotDto>>
SnapshotController::ListInstanceSnapshots(
    const std::string& instance_id) const {
  KST_ASSIGN(std::vector<snapshots::InstanceSnapshot> listed,
             p_.svc->List(Context(), instance_id));
  // Nothing here sorts: the newest-first order has to come from the service.
  return EachAs(listed, ToInstanceSnapshotDto);
}

base::Status SnapshotController::RestoreInstanceSnapshot(
    const std::string& instance_id, const std::string& snapshot_id) const {
  return Logged(p_.svc->Restore(Context(), instance_id, snapshot_id),
                "snapshot restore request failed", instance_id, snapshot_id);
}

void SnapshotController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const SnapshotController> controller) {
  // The page calls by these strings, so renaming a C++ method does not rename them. The pointer is
  // copied into the first three bindings and moved only into the last; an earlier move would leave
  // the later ones with a null controller.
  dispatcher.Bind("SnapshotController")
      .Method("CreateInstanceSnapshot", controller,
              &SnapshotController::CreateInstanceSnapshot)
      .Method("DeleteInstanceSnapshot", controller,
              &SnapshotController::DeleteInstanceSnapshot)
      .Method("ListInstanceSnapshots", controller,
              &SnapshotController::ListInstanceSnapshots)
      .Method("RestoreInstanceSnapshot", std::move(controller),
              &SnapshotController::RestoreInstanceSnapshot);
}

}  // namespace kestrune::bridge
