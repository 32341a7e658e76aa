/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "internal/snapshots/safety/safety_snapshotter.hpp"

namespace kestrune::snapshots {

SafetySnapshotter::~SafetySnapshotter() = default;

}  // namespace kestrune::snapshots
