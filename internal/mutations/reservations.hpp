// Reservations of single instances: a holder has the instance to itself
// until it calls the release. The launch registry grants them, so that a
// reservation also knows whether the instance's game runs.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace kestrune::mutations {

class InstanceReservations {
 public:
  using ReleaseFunc = std::function<void()>;
  virtual ~InstanceReservations();
  // INSTANCE_ALREADY_RUNNING with `running_message` while the instance's
  // game runs, SNAPSHOT_IN_PROGRESS while another reservation holds it;
  // otherwise the instance is held under `label` until the release.
  virtual base::Result<ReleaseFunc> Guard(std::string_view instance_id,
                                          std::string_view label,
                                          std::string_view running_message) = 0;
  // Refused only while another reservation holds the instance.
  virtual base::Result<ReleaseFunc> Lock(std::string_view instance_id,
                                         std::string_view label) = 0;
  // Whether the instance's game runs.
  virtual bool Running(std::string_view instance_id) const = 0;
};

}  // namespace kestrune::mutations
