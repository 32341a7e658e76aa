// The recovery feature: the last-known-good record in the store and the
// service that records it and suggests a snapshot after a failed launch.
// It fills the cells the launch coordinator and the snapshot service were
// built with.
#pragma once

#include <string>
#include <string_view>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/recovery/service.hpp"

namespace kestrune::app {

struct RecoveryServices {
  recovery::Service* recovery = nullptr;
};

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal characters:
// the recovery service's configuration signature.
std::string Sha256Hex(std::string_view bytes);

// After the snapshots, whose service it reads and whose last-known-good
// reference it takes over.
void WireRecovery(Core& core, Services& services);

}  // namespace kestrune::app
