// The recovery feature: the last-known-good record in the store and the
// service that records it and suggests a snapshot after a failed launch.
// It fills the cells the launch coordinator and the snapshot service were
// built with.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/recovery/service.hpp"

namespace kestrune::app {

struct RecoveryServices {
  recovery::Service* recovery = nullptr;
};

// After the snapshots, whose service it reads and whose last-known-good
// reference it takes over.
void WireRecovery(Core& core, Services& services);

}  // namespace kestrune::app
