// The support log a user hands to whoever helps them: the launcher's
// version and platform, the file log's state, the installed game versions,
// the instances with their mod counts and the log ring, with the user's
// home folder written as "~" and no credentials, settings or folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/bridge/launcher_log.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::bridge {

struct SupportLogInstance {
  std::string name = {};
  std::string game_version_id = {};
  int64_t mod_count = 0;
  int64_t enabled_mod_count = 0;
};

struct SupportLogData {
  std::string generated_at = {};  // UTC, RFC 3339 without a fraction
  std::string version = {};
  std::string platform = {};
  std::string runtime = {};
  std::vector<versions::GameVersion> versions = {};
  std::vector<SupportLogInstance> instances = {};
  std::vector<std::string> warnings = {};  // in the order they arose
  LogFileStatus file_log = {};
  // The log's lines in the plain form of the log file, oldest first.
  std::vector<std::string> entries = {};
  // Written as "~" wherever a log line names it; empty: nothing replaced.
  std::string home_folder = {};
};

std::string FormatSupportLog(const SupportLogData& data);

// `text` with every occurrence of the folder `home` (as a whole path
// component prefix, not "/home/al" inside "/home/alice") written as "~".
std::string HideHomeFolder(std::string_view text, std::string_view home);

}  // namespace kestrune::bridge
