// The launcher's log and the owner-only files of the log controller, over
// the logging facility and the secure file helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/bridge/launcher_log.hpp"

namespace kestrune::app {

// The process-wide log of platform::logging; stateless.
class ProcessLog final : public bridge::LauncherLog {
 public:
  std::vector<std::string> ConsoleLines() const override;
  std::vector<std::string> PlainLines() const override;
  std::string Directory() const override;
  bridge::LogFileStatus FileStatus() const override;
  std::string PlatformName() const override;
  std::string BuildToolchain() const override;
};

// Folders with mode 0700 and files written atomically with mode 0600.
class OwnerOnlyFiles final : public bridge::PrivateFiles {
 public:
  base::Status MakeDirs(const std::string& path) override;
  base::Status Write(const std::string& path, std::string_view text) override;
};

}  // namespace kestrune::app
