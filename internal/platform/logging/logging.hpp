// The launcher's one log: every base::log record becomes one escaped and
// redacted line that goes, in this order, to an in-memory ring of the newest
// entries, an optional emitter (the interface's log console), the log file
// in the data folder and standard error. All of it is process-wide and safe
// to use from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/platform/logging/entry.hpp"
#include "internal/platform/logging/redact.hpp"

namespace kestrune::platform::logging {

inline constexpr int kDefaultRingSize = 2000;
inline constexpr int kDefaultKeepFiles = 5;

// Starts a new empty ring of `size` entries (kDefaultRingSize when 0 or
// less) and installs this package's handler with base::log::SetHandler.
// Entries of an earlier ring are dropped.
void Setup(int size = kDefaultRingSize);

// Receives every new entry on the logging thread; an empty function removes
// it. Records the emitter itself logs are not emitted again.
using Emitter = std::function<void(const Entry&)>;
void SetEmitter(Emitter emitter);

// Points the file log at `folder` (empty turns file logging off), keeping
// the newest `keep` launcher-*.log files (kDefaultKeepFiles when 0 or less).
// A file opens at once and receives the ring's entries once per Setup.
void SetLogDirectory(const std::string& folder, int keep = kDefaultKeepFiles);
std::string LogDirectory();

struct FileStatus {
  bool configured = false;
  bool open = false;
  bool healthy = false;
  std::string last_error;  // redacted; empty when none since the folder was set
};
FileStatus FileLogStatus();

// Written, followed by an empty line, at the top of every file opened from
// now on.
void SetFileHeader(std::string header);

// "linux/amd64": the operating system and processor this build runs on.
std::string PlatformName();
// The compiler and language standard that built this program, as
// "GCC 12.2.0 (C++23)".
std::string BuildToolchain();

// The four-line header of the launcher's log files.
std::string FileHeader(std::string_view launcher_version, base::Time started);

// Flushes the open file to disk; success when none is open.
base::Status FlushFileLog();
// Closes the open file; the next record opens a new one.
base::Status CloseFileLog();

// The ring's entries and their console lines, oldest first.
std::vector<Entry> Snapshot();
std::vector<std::string> SnapshotLines();

}  // namespace kestrune::platform::logging
