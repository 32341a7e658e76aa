// The launcher's one settings document and its stored JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kestrune::settings {

inline constexpr std::string_view kUpdateChannelStable = "stable";
inline constexpr std::string_view kUpdateChannelPrerelease = "prerelease";

inline constexpr std::string_view kSortName = "name";
inline constexpr std::string_view kSortPlaytime = "playtime";
inline constexpr std::string_view kSortCreatedAt = "createdAt";
inline constexpr std::string_view kSortGameVersion = "gameVersion";
inline constexpr std::string_view kSortLastPlayed = "lastPlayed";

// Default member values are the defaults of a fresh installation.
struct Settings {
  std::string language = "en";
  int64_t downloads_parallel = 3;
  bool confirm_deletion = true;
  std::vector<std::string> global_launch_arguments;
  std::map<std::string, std::string> global_environment_variables;
  std::string optimum_path;  // "" means detect it
  bool check_for_updates = true;
  std::string update_channel = std::string(kUpdateChannelStable);
  std::string skipped_update_version;
  bool rich_presence_enabled = false;
  bool automatic_safety_snapshots = true;
  int64_t automatic_snapshot_retention = 10;
  std::string library_sort = std::string(kSortLastPlayed);
  double ui_scale = 1.0;
  bool close_to_tray = true;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The stored document: one member per field, named after the field
// ("Language", "DownloadsParallel", ...), in the fields' order, and no
// others.
base::json::OrderedJson ToDocument(const Settings& settings);

// Overlays a stored document on `settings`: members present replace their
// field, absent or null members keep it, unknown members are ignored, a
// member of the wrong type fails (and `settings` may be partly overlaid).
base::Status ReadDocument(const base::json::Json& document, Settings& settings);

}  // namespace kestrune::settings
