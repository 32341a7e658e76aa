// Mods installed in an instance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace kestrune::mods {

// How the update check treats an installed mod.
using UpdatePolicy = std::string;
inline constexpr std::string_view kUpdateAutomatic = "automatic";
inline constexpr std::string_view kUpdateCompatibleOnly = "compatible_only";
inline constexpr std::string_view kUpdatePinned = "pinned";

struct InstalledMod {
  std::string id;
  std::string instance_id;
  std::string name;
  std::string version;
  std::string file_name;
  std::string file_path;
  bool enabled = false;
  bool managed = false;  // the launcher installed and owns the file
  std::string source;
  UpdatePolicy update_policy;
  int64_t size_bytes = 0;
  base::Time installed_at{};
  base::Time updated_at{};
};

// The part of an instance the mod services need.
struct InstanceRef {
  std::string id;
  std::string name;
  std::string directory;
  std::string game_version_id;
};

}  // namespace kestrune::mods
