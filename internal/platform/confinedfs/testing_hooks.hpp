// Test-only switches of the confined layer.
#pragma once

namespace kestrune::platform::confinedfs::testkit {

// Resolves every path by the per-component walk, as on a kernel without
// openat2, until switched off again.
void ForceComponentWalk(bool on);

}  // namespace kestrune::platform::confinedfs::testkit
