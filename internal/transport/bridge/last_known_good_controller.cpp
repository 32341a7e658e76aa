/*
 * Answers the page's question about an instance's last good configuration. The controller asks the
 * recovery service for the status, ToLastKnownGoodDto turns it into a plain record, and the ToJson
 * overloads write that record, its changes and each single mod change. The controller's ports are
 * plain pointers, so the service and the lifecycle must outlive it.
 */
#include "internal/transport/bridge/last_known_good_controller.hpp"

#include <utility>

namespace kestrune::bridge {

namespace {

ModChangeDto ToModChangeDto(const recovery::ModChange& change) {
  return ModChangeDto{
      .name = change.name, .from = change.from, .to = change.to};
}

// The three lists are converted element by element and stay separate; an empty list stays an empty
// list.
ConfigurationChangesDto ToChangesDto(
    const recovery::ConfigurationChanges& changes) {
  return ConfigurationChangesDto{
      .game_version_from = changes.game_version_from,
      .game_version_to = changes.game_version_to,
      .updated = EachAs(changes.updated, ToModChangeDto),
      .added = EachAs(changes.added, ToModChangeDto),
      .removed = EachAs(changes.removed, ToModChangeDto),
  };
}

}  // namespace

LastKnownGoodDto ToLastKnownGoodDto(
    const recovery::LastKnownGoodStatus& status) {
  // The zero time is the service's word for "never recorded".
  if (status.recorded_at == base::Time{}) return LastKnownGoodDto{};
  // The count comes from the service's own changes, not from the converted lists. With two updated
  // mods, one added mod and a new game version it is 4.
  return LastKnownGoodDto{
      .recorded_at = base::FormatRFC3339Nano(status.recorded_at),
      .game_version = status.game_version,
      .mod_count = status.mod_count,
      .snapshot_id = status.snapshot_id,
      .snapshot_exists = status.snapshot_exists,
      .matches_current = status.matches_current,
      .change_count = status.changes.Count(),
      .changes = ToChangesDto(status.changes),
  };
}

Json ToJson(const ModChangeDto& change) {
  return Record()
      .Set("name", change.name)
      .SetUnlessEmpty("from", change.from)
      .SetUnlessEmpty("to", change.to)
      .Build();
}

// The lists are set even when empty, so the page can go through them without a check; only the
// version names may be missing.
Json ToJson(const ConfigurationChangesDto& changes) {
  return Record()
      .SetUnlessEmpty("gameVersionFrom", changes.game_version_from)
      .SetUnlessEmpty("gameVersionTo", changes.game_version_to)
      .Set("updated", changes.updated)
      .Set("added", changes.added)
      .Set("removed", changes.removed)
      .Build();
}

// Only `snapshotId` can be missing. The other texts are written even when empty, which is how the
// empty record shows `recordedAt` as "".
Json ToJson(const LastKnownGoodDto& status) {
  return Record()
      .Set("recordedAt", status.recorded_at)
      .Set("gameVersion", status.game_version)
      .Set("modCount", status.mod_count)
      .SetUnlessEmpty("snapshotId", status.snapshot_id)
      .Set("snapshotExists", status.snapshot_exists)
      .Set("matchesCurrent", status.matches_current)
      .Set("changeCount", status.change_count)
      .Set("changes", status.changes)
      .Build();
}

base::Result<LastKnownGoodDto>
LastKnownGoodController::GetInstanceLastKnownGood(
    const std::string& instance_id) const {
  // A failure of the service leaves the method here. A missing record is no failure: it arrives as
  // a status with the zero time and is converted below.
  KST_ASSIGN(recovery::LastKnownGoodStatus status,
             p_.svc->Status(Context(), instance_id));
  return ToLastKnownGoodDto(status);
}

void LastKnownGoodController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const LastKnownGoodController> controller) {
  // With a single method to bind, the shared pointer can be moved into the binding.
  dispatcher.Bind("LastKnownGoodController")
      .Method("GetInstanceLastKnownGood", std::move(controller),
              &LastKnownGoodController::GetInstanceLastKnownGood);
}

}  // namespace kestrune::bridge
