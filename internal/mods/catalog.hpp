// Records of the public mod database as the mod services see them, and of
// the shared store of downloaded releases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace kestrune::mods {

// Which side of the game a mod runs on: "both", "client", "server" or
// "unknown".
using ModSide = std::string;

struct ModVersion {
  std::string id;  // release id
  std::string version;
  std::vector<std::string> game_versions;
  std::string release_type;  // "stable", "beta" or "alpha"
  std::string file_name;
  int64_t file_size = 0;
  std::string download_url;
  std::string checksum;
  std::optional<base::Time> published_at;
  std::string changelog;
};

struct ModDependency {
  std::string mod_id;
  std::string name;
  std::string version;
  std::string requirement;
};

struct ModScreenshot {
  std::string url;
  std::string caption;
};

struct ModTag {
  std::string name;
  int count = 0;
};

struct ModSummary {
  std::string id;  // the catalog's mod id, a decimal number as text
  std::string slug;
  std::string name;
  std::string author_name;
  std::string summary;
  std::string image_url;
  ModSide side;
  std::string latest_version;
  std::vector<std::string> game_versions;
  // The mod ids the mod's archives declare.
  std::vector<std::string> mod_id_strings;
  int64_t downloads = 0;
  std::optional<base::Time> created_at;
  std::optional<base::Time> updated_at;
  std::vector<std::string> tags;
  bool is_downloaded = false;
  bool is_installed = false;
  bool update_available = false;
};

struct ModDetails : ModSummary {
  std::string description;
  std::vector<ModScreenshot> screenshots;
  std::vector<ModVersion> versions;  // in the catalog's order
  std::vector<ModDependency> dependencies;
  std::string website_url;
  std::string source_url;
  std::string license;
};

struct ModSearchQuery {
  std::string text;
  std::string game_version;
  ModSide side;
  std::optional<base::Time> updated_after;
  std::vector<std::string> tags;
  bool compatible_only = false;
  std::string instance_id;
  std::string sort;
  int page = 0;
  int page_size = 0;
};

struct ModSearchResult {
  std::vector<ModSummary> items;
  int page = 0;
  int page_size = 0;
  int total_items = 0;
  int total_pages = 0;
  bool has_next = false;
};

// An instance that has a downloaded release installed.
struct InstalledModInstance {
  std::string instance_id;
  std::string instance_name;
  std::string version;
  bool enabled = false;
};

// One release in the shared store of downloaded mod files.
struct DownloadedMod {
  int schema_version = 0;
  std::string mod_id;
  std::string slug;
  std::string name;
  std::string author_name;
  std::string image_url;
  ModSide side;
  std::string version_id;
  std::string downloaded_version;
  // Null and empty differ: null tags are not known yet and are filled in
  // from the catalog once; an empty list means the mod has none.
  std::optional<std::vector<std::string>> game_versions;
  std::optional<std::vector<std::string>> tags;
  std::string file_name;
  // Absolute once read from the store.
  std::string file_path;
  int64_t file_size = 0;
  std::string checksum;
  std::string download_url;
  base::Time downloaded_at{};  // UTC
  // Filled when the library is listed; never stored.
  std::vector<InstalledModInstance> installed_instances;
  std::string latest_version;
  bool update_available = false;
};

}  // namespace kestrune::mods
