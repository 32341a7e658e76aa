// The pieces of the start-up sequence that its tests reach directly.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/accounts/repository.hpp"
#include "internal/platform/credentials/store.hpp"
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

// True when a credential-store failure may pass on a later start: the
// store is locked, unavailable, refused permission or failed in an unknown
// way. Start-up then only warns.
bool CredentialStoreUnavailable(const base::Error& err);

// The "reconcile credentials" phase: completes or undoes credential writes
// a crash interrupted (the journal of `store`), then moves secrets of the
// older plain-text form in `data_root` into the store. Only an unavailable
// credential store lets start-up go on (with a warning); every other
// failure is returned. With nothing pending and no plain-text file the
// keyring is not contacted.
base::Status ReconcileCredentials(accounts::Repository& accounts,
                                  platform::credentials::Store& store,
                                  const std::string& data_root);

// Closes the database after a fatal start-up failure; a failure to close is
// only logged.
void CloseStoreOnError(platform::sqlite::Database& database);

}  // namespace kestrune::app
