// The launcher's own log as the page's log console and the support log
// read it, and the owner-only files the log controller writes. The log is
// process-wide: every call may come from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kestrune::bridge {

// The state of the log file in the data folder.
struct LogFileStatus {
  bool configured = false;
  bool open = false;
  bool healthy = false;
};

class LauncherLog {
 public:
  virtual ~LauncherLog() = default;
  // The ring's lines in the console form, oldest first.
  virtual std::vector<std::string> ConsoleLines() const = 0;
  // The ring's lines in the plain form of the log file, oldest first.
  virtual std::vector<std::string> PlainLines() const = 0;
  // The log folder; empty when none is configured.
  virtual std::string Directory() const = 0;
  virtual LogFileStatus FileStatus() const = 0;
  // The operating system and processor the launcher runs on
  // ("linux/amd64").
  virtual std::string PlatformName() const = 0;
  // The compiler and language standard that built the launcher.
  virtual std::string BuildToolchain() const = 0;
};

class PrivateFiles {
 public:
  virtual ~PrivateFiles() = default;
  // Creates the folder and its missing parents, owner-only.
  virtual base::Status MakeDirs(const std::string& path) = 0;
  // Replaces the file at `path` with `text` in one step, owner-only.
  virtual base::Status Write(const std::string& path,
                             std::string_view text) = 0;
};

}  // namespace kestrune::bridge
