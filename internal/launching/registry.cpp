/*
 * Keeps running games in a map under `mu_` and leaves per-instance reservations to the slot. Guard
 * joins the two: it looks at the map, then takes the slot, under the same launch lock that
 * BeginLaunch hands out. `mu_` covers one map access or scan and is released before the slot is
 * touched.
 */
#include "internal/launching/registry.hpp"

#include <memory>

#include "internal/errs/errs.hpp"

namespace kestrune::launching {

Process::~Process() = default;
ProcessLauncher::~ProcessLauncher() = default;
Closer::~Closer() = default;

Registry::ReleaseFunc Registry::BeginLaunch() {
  launch_mu_.lock();
  // All copies of the returned function share this flag, so a second call through any copy does
  // nothing instead of unlocking a mutex that is no longer held.
  auto held = std::make_shared<bool>(true);
  return [this, held] {
    if (!*held) return;
    *held = false;
    launch_mu_.unlock();
  };
}

base::Result<Registry::ReleaseFunc> Registry::Guard(
    std::string_view instance_id, std::string_view label,
    std::string_view running_message) {
  // Held across the check and the reservation, so a launch that keeps BeginLaunch's lock until
  // Start cannot register a game between the two. It ends on return; the reservation stays.
  std::scoped_lock launch(launch_mu_);
  if (Running(instance_id)) {
    return base::Fail(errs::New(errs::kInstanceAlreadyRunning,
                                std::string(running_message)));
  }
  return Lock(instance_id, label);
}

base::Result<Registry::ReleaseFunc> Registry::Lock(std::string_view instance_id,
                                                   std::string_view label) {
  mutations::Slot::Acquired acquired = slot_.TryAcquire(instance_id, label);
  if (!acquired.release) {
    return base::Fail(errs::New(errs::kSnapshotInProgress, kReservedMessage));
  }
  return std::move(acquired.release);
}

bool Registry::Busy(std::string_view instance_id) const {
  return slot_.IsBusy(instance_id);
}

bool Registry::Running(std::string_view instance_id) const {
  std::scoped_lock lock(mu_);
  return running_.contains(instance_id);
}

bool Registry::ClientRunning(std::string_view client) const {
  std::scoped_lock lock(mu_);
  for (const auto& [id, game] : running_) {
    if (game.client == client) return true;
  }
  return false;
}

void Registry::Start(std::string_view instance_id, RunningGame game) {
  std::scoped_lock lock(mu_);
  running_.insert_or_assign(std::string(instance_id), std::move(game));
}

std::optional<RunningGame> Registry::Get(std::string_view instance_id) const {
  std::scoped_lock lock(mu_);
  auto it = running_.find(instance_id);
  if (it == running_.end()) return std::nullopt;
  // A copy: its shared pointers keep the process and log alive after Stop, but its `exiting` flag
  // does not follow a later MarkExiting.
  return it->second;
}

void Registry::MarkExiting(std::string_view instance_id) {
  std::scoped_lock lock(mu_);
  if (auto it = running_.find(instance_id); it != running_.end())
    it->second.exiting = true;
}

void Registry::Stop(std::string_view instance_id) {
  std::scoped_lock lock(mu_);
  if (auto it = running_.find(instance_id); it != running_.end())
    running_.erase(it);
}

std::vector<std::string> Registry::RunningInstanceIds() const {
  std::scoped_lock lock(mu_);
  std::vector<std::string> ids;
  ids.reserve(running_.size());
  // The map is ordered by byte value already.
  for (const auto& [id, game] : running_) ids.push_back(id);
  return ids;
}

}  // namespace kestrune::launching
