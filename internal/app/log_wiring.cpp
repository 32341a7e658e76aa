/*
 * Adapts the bridge's log and private-file interfaces to the platform code, so that their callers
 * need not know the logging or file helpers. The log queries read the facility's current state at
 * the moment of the call and hold nothing between calls. The file operations add one thing to what
 * the caller passes, the permission mode, and hand back the helper's status unchanged.
 */
#include "internal/app/log_wiring.hpp"

#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::app {

namespace logging = platform::logging;

std::vector<std::string> ProcessLog::ConsoleLines() const {
  return logging::SnapshotLines();
}

// Takes a snapshot of its own, so lines logged between a call to ConsoleLines and this one can
// appear in only one of the two results.
std::vector<std::string> ProcessLog::PlainLines() const {
  std::vector<std::string> lines;
  for (const logging::Entry& entry : logging::Snapshot()) {
    lines.push_back(entry.Plain());
  }
  return lines;
}

std::string ProcessLog::Directory() const { return logging::LogDirectory(); }

// Copies field by field because the bridge has a status type of its own; a field added to the
// logging type does not reach the bridge until it is added here.
bridge::LogFileStatus ProcessLog::FileStatus() const {
  const logging::FileStatus status = logging::FileLogStatus();
  return bridge::LogFileStatus{.configured = status.configured,
                               .open = status.open,
                               .healthy = status.healthy};
}

std::string ProcessLog::PlatformName() const { return logging::PlatformName(); }

std::string ProcessLog::BuildToolchain() const {
  return logging::BuildToolchain();
}

base::Status OwnerOnlyFiles::MakeDirs(const std::string& path) {
  return platform::securefs::MakeDirs(path, platform::securefs::kDirMode);
}

base::Status OwnerOnlyFiles::Write(const std::string& path,
                                   std::string_view text) {
  return platform::atomicfile::Write(path, text, platform::securefs::kFileMode);
}

}  // namespace kestrune::app
