// The pieces of the start-up sequence that its tests reach directly.
#pragma once

#include <chrono>
#include <string_view>

#include "base/text.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::app {

using PhaseClock = std::chrono::steady_clock;

// A phase of this length or longer is also logged as a warning.
inline constexpr base::Duration kSlowStartupPhase = std::chrono::seconds(2);

// Logs one timed phase of the start-up sequence that began at `start`.
void StartupPhase(std::string_view phase, PhaseClock::time_point start);
// The records of a phase that took `took`: "wire: startup phase", and
// "wire: slow startup phase" as well from kSlowStartupPhase on.
void LogStartupPhase(std::string_view phase, base::Duration took);

// Closes the database after a fatal start-up failure; a failure to close is
// only logged.
void CloseStoreOnError(platform::sqlite::Database& database);

}  // namespace kestrune::app
