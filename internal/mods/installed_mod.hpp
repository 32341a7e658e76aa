// Mods installed in an instance, and the mod files found in its folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::mods {

// How the update check treats an installed mod.
using UpdatePolicy = std::string;
inline constexpr std::string_view kUpdateAutomatic = "automatic";
inline constexpr std::string_view kUpdateCompatibleOnly = "compatible_only";
inline constexpr std::string_view kUpdatePinned = "pinned";

// The policy as stored and read back: "ignore" (what older versions wrote)
// becomes "pinned", "pinned" and "compatible_only" stay, every other text
// becomes "automatic". Exact and case-sensitive.
UpdatePolicy NormalizeUpdatePolicy(std::string_view policy);
// Whether a caller may set this policy: exactly one of the three values.
bool IsUpdatePolicy(std::string_view policy);

// What a record carries when no catalog release is bound to it.
inline constexpr std::string_view kLocalSource = "local";
inline constexpr std::string_view kUnknownVersion = "unknown";

struct InstalledMod {
  std::string id;
  std::string instance_id;
  std::string name;
  std::string version;  // "unknown" when nothing better is known
  std::string file_name;
  // Absolute, inside the instance's "Mods" or "ModsDisabled" folder.
  std::string file_path;
  bool enabled = false;  // the file lies in "Mods"
  bool managed = false;  // bound to a release of the mod database
  std::string source;    // "local" or "moddb:<mod id>:<release id>"
  UpdatePolicy update_policy;
  int64_t size_bytes = 0;
  base::Time installed_at{};  // UTC
  base::Time updated_at{};    // UTC

  friend bool operator==(const InstalledMod&, const InstalledMod&) = default;
};

// The record as the mod events carry it: keys "ID", "InstanceID", "Name",
// "Version", "FileName", "FilePath", "Enabled", "Managed", "Source",
// "UpdatePolicy", "SizeBytes", "InstalledAt", "UpdatedAt"; times in RFC 3339
// with nanoseconds.
base::json::Json ToJson(const InstalledMod& mod);

// One mod file found in an instance's mod folders.
struct DiscoveredMod {
  // The metadata's name, else its mod id, else the file name without its
  // extension.
  std::string name;
  std::string version;  // from the metadata, else "unknown"
  std::string mod_id;   // trimmed; empty when the file declares none
  std::string file_name;
  std::string file_path;
  bool enabled = false;  // found in "Mods" rather than "ModsDisabled"
  int64_t size_bytes = 0;
  base::Time modified_at{};

  friend bool operator==(const DiscoveredMod&, const DiscoveredMod&) = default;
};

// How many mod records an instance has, and how many of them are enabled.
struct InstalledModCounts {
  int64_t total = 0;
  int64_t enabled = 0;
  bool operator==(const InstalledModCounts&) const = default;
};

// The part of an instance the mod services need.
struct InstanceRef {
  std::string id;
  std::string name;
  std::string directory;  // absolute
  std::string game_version_id;
};

}  // namespace kestrune::mods
