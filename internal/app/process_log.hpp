// The process-wide log as the programs under cmd/ start and end it: the
// container points it at the data folder's log files later, but records of
// the first moments of a process (before the data folder is known) are kept
// in the log's in-memory ring from here on.
#pragma once

#include <string>
#include <vector>

namespace kestrune::app {

// Starts an empty in-memory ring and routes every base::log record through
// it. Call first thing in main, before any thread logs.
void StartProcessLog();

// Writes the open log file to disk and closes it: the last step of a process
// that ends at once, without the container's shut-down. Failures are left
// unreported, as there is nowhere left to report them.
void CloseProcessLog();

// The messages of the ring's entries, oldest first.
std::vector<std::string> RecentLogMessages();

}  // namespace kestrune::app
