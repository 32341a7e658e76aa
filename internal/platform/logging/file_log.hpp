// The log file's state: folder, retention, header and the open file, all
// behind one mutex. Internal to the logging package.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/platform/logging/entry.hpp"
#include "internal/platform/logging/logging.hpp"

namespace kestrune::platform::logging::internal {

class FileLog {
 public:
  // Takes the entries logged so far, for the one copy into the first file.
  using SnapshotFn = std::vector<Entry> (*)();

  void SetDirectory(const std::string& folder, int keep, SnapshotFn snapshot);
  std::string Directory();
  FileStatus Status();
  void SetHeader(std::string header);
  base::Status Flush();
  base::Status Close();
  void ClearCopied();

  // Writes one plain line, its line end included, with one write call;
  // failures are recorded, never returned.
  void Write(std::string_view line);

 private:
  bool OpenLocked();
  bool WriteLocked(std::string_view line);
  base::Status CloseLocked();
  void RecordFailure(const base::Error& err);

  std::mutex mu_;
  std::string folder_;
  bool configured_ = false;
  int keep_ = kDefaultKeepFiles;
  std::string header_;
  int fd_ = -1;
  std::string path_;  // of the open file
  bool healthy_ = false;
  std::string last_error_;
  bool copied_ = false;
};

// Deletes the launcher-*.log files of the folder `dir_fd` beyond the newest
// `keep`, never `current` (the running log, counted among the kept ones).
void PruneLogFiles(int dir_fd, std::string_view current, int keep);

// launcher-YYYYMMDD-HHMMSS.log for the UTC time `t`.
std::string LogFileName(base::Time t);

}  // namespace kestrune::platform::logging::internal
