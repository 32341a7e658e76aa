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

// Waits until the process ends or the time-out passes. Returns true when the
// process is gone (or never existed), false when it still runs.
bool WaitForProcessExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace kestrune::platform::dataroot
