// Marks instances as busy with a marker text, so that work on one instance
// (a snapshot, a restore, an edit, a mod change, a launch) excludes other
// such work on the same instance.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrune::mutations {

// Markers in use besides operation identifiers.
inline constexpr char kInstanceMutationMarker[] = "instance-mutation";
inline constexpr char kSnapshotReservationMarker[] = "snapshot-reservation";

class Slot {
 public:
  // Frees the instance for the holder that received it. One-shot: a second
  // call, or a call after another holder took the instance (even with the
  // same marker), changes nothing. Safe to call after the slot is gone.
  using ReleaseFunc = std::function<void()>;

  struct Acquired {
    ReleaseFunc release;  // empty when refused
    std::string current;  // the holder's marker when refused, else empty
  };

  Slot();

  // Takes a free instance (no or an empty marker) for `marker`; refuses with
  // the current marker otherwise.
  Acquired TryAcquire(std::string_view instance_id, std::string_view marker);
  // Frees the instance when its marker equals `marker`.
  void Release(std::string_view instance_id, std::string_view marker);
  // Takes the instance for `marker` even when another holder has it.
  ReleaseFunc Set(std::string_view instance_id, std::string_view marker);

  bool IsBusy(std::string_view instance_id) const;
  // The instance's marker, empty when it is free.
  std::string BusyMarker(std::string_view instance_id) const;

 private:
  struct Holder {
    std::string marker;
    uint64_t generation = 0;  // tells apart holders with the same marker
  };
  struct State {
    std::mutex mu;
    std::map<std::string, Holder, std::less<>> busy;
    uint64_t next_generation = 0;
  };

  // Stores the marker (an empty one frees the instance) and returns the
  // release function of the new holder. Called with the lock held.
  static ReleaseFunc Hold(const std::shared_ptr<State>& state,
                          std::string_view instance_id,
                          std::string_view marker);

  // Removes the instance's entry when `pred` holds for its holder. Called
  // with the lock held.
  template <typename Pred>
  static void EraseIf(State& state, std::string_view instance_id, Pred pred);

  std::shared_ptr<State> state_;
};

}  // namespace kestrune::mutations
