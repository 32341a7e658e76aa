/*
 * Maps an instance id to its holder's marker and a generation number, in a State shared with the
 * release functions and guarded by its mutex. Hold gives a new holder the next generation, and its
 * release erases the entry only while that generation is still stored, so a late release cannot
 * free a later holder.
 */
#include "internal/mutations/slot.hpp"

namespace kestrune::mutations {

Slot::Slot() : state_(std::make_shared<State>()) {}

template <typename Pred>
void Slot::EraseIf(State& state, std::string_view instance_id, Pred pred) {
  auto it = state.busy.find(instance_id);
  if (it != state.busy.end() && pred(it->second)) state.busy.erase(it);
}

Slot::ReleaseFunc Slot::Hold(const std::shared_ptr<State>& state,
                             std::string_view instance_id,
                             std::string_view marker) {
  if (marker.empty()) {
    EraseIf(*state, instance_id, [](const Holder&) { return true; });
    // Not an empty function: callers read an empty release as a refusal, and this call succeeded.
    return [] {};
  }
  uint64_t generation = ++state->next_generation;
  state->busy.insert_or_assign(std::string(instance_id),
                               Holder{std::string(marker), generation});
  // Weak, so that a release kept by a caller does not keep the State alive after the Slot is gone.
  std::weak_ptr<State> weak = state;
  return [weak, id = std::string(instance_id), generation] {
    auto state = weak.lock();
    if (!state) return;
    // Declared after `state`, so the mutex is unlocked before what may be the last reference to
    // the State is dropped.
    std::scoped_lock lock(state->mu);
    EraseIf(*state, id,
            [&](const Holder& h) { return h.generation == generation; });
  };
}

Slot::Acquired Slot::TryAcquire(std::string_view instance_id,
                                std::string_view marker) {
  std::scoped_lock lock(state_->mu);
  auto it = state_->busy.find(instance_id);
  if (it != state_->busy.end() && !it->second.marker.empty()) {
    return Acquired{nullptr, it->second.marker};
  }
  return Acquired{Hold(state_, instance_id, marker), std::string()};
}

void Slot::Release(std::string_view instance_id, std::string_view marker) {
  std::scoped_lock lock(state_->mu);
  // Matches by marker, not generation, so this frees whichever holder has that marker now.
  EraseIf(*state_, instance_id,
          [&](const Holder& h) { return h.marker == marker; });
}

Slot::ReleaseFunc Slot::Set(std::string_view instance_id,
                            std::string_view marker) {
  std::scoped_lock lock(state_->mu);
  return Hold(state_, instance_id, marker);
}

bool Slot::IsBusy(std::string_view instance_id) const {
  // Takes no lock here, because BusyMarker locks the same non-recursive mutex.
  return !BusyMarker(instance_id).empty();
}

std::string Slot::BusyMarker(std::string_view instance_id) const {
  std::scoped_lock lock(state_->mu);
  auto it = state_->busy.find(instance_id);
  return it == state_->busy.end() ? std::string() : it->second.marker;
}

}  // namespace kestrune::mutations
