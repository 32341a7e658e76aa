// The processes a data-folder move involves: the new launcher it starts and
// the old one the new process waits for.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "base/error.hpp"

namespace kestrune::platform::dataroot {

// Starts the running executable again: no arguments, its own folder as
// working folder, the same environment, a session of its own and no
// inherited descriptors beyond the standard three. Does not wait.
base::Status RelaunchApplication();

// Set by the shell once this process holds the single-instance lock. Every
// launcher that ran before holds that lock until it has closed its database
// and has ended by then, so a process id one of them recorded is not waited
// for: after a reboot it may belong to any other process. Without the lock
// (no lock file could be used) only the recorded id can tell.
void SetInstanceLockHeld(bool held);
bool InstanceLockHeld();

// Waits until the process ends or the time-out passes. Returns true when the
// process is gone (or never existed), false when it still runs.
bool WaitForProcessExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace kestrune::platform::dataroot
