// Installed game versions and entries of the official version catalog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::versions {

// Statuses of an installed version.
inline constexpr std::string_view kStatusInstalled = "installed";
inline constexpr std::string_view kStatusFailed = "failed";
// The channel of every locally installed version.
inline constexpr std::string_view kChannelUnknown = "unknown";

// Events.
inline constexpr std::string_view kEventInstalled = "version:installed";
inline constexpr std::string_view kEventRemoved = "version:removed";

struct GameVersion {
  std::string id;
  std::string name;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string installation_dir;
  std::string executable_path;
  std::string status;
  base::Time installed_at{};
  std::optional<base::Time> verified_at;
  int64_t size_bytes = 0;
};

struct AvailableGameVersion {
  std::string id;
  std::string name;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string filename;
  std::string download_url;
  int64_t download_size = 0;
  std::string checksum;
  std::string checksum_algorithm;
  bool latest = false;
  bool installed = false;
  std::optional<std::string> install_status;
};

// The "version:installed" payload, keyed by the field names: "ID", "Name",
// "Channel", "Platform", "Architecture", "InstallationDir",
// "ExecutablePath", "Status", "InstalledAt", "VerifiedAt" (null when
// absent), "SizeBytes"; times in RFC 3339 with nanoseconds.
base::json::Json ToJson(const GameVersion& version);

}  // namespace kestrune::versions
