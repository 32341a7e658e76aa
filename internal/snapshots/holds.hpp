// Scoped holds of the snapshot service: a release function run when the
// scope ends. Internal to the package.
#pragma once

#include <functional>
#include <utility>

#include "base/error.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::snapshots::detail {

inline constexpr char kReservationMarker[] = "snapshot-reservation";
inline constexpr char kBusyMessage[] =
    "Wait for the running operation on this instance to finish";

// Calls a release function when the scope ends.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(std::function<void()> release)
      : release_(std::move(release)) {}
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
  ~ReleaseOnExit() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

}  // namespace kestrune::snapshots::detail
