// The records of instance snapshots: the manifest stored with each snapshot,
// its mod entries (also the mod entries of a last-known-good record), the
// listing entry, and the types the service's ports speak.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::snapshots {

// Snapshot types.
inline constexpr std::string_view kTypeManual = "manual";
inline constexpr std::string_view kTypeAutomatic = "automatic";

// Reasons of automatic snapshots.
inline constexpr std::string_view kReasonModRemoval = "before_mod_removal";
inline constexpr std::string_view kReasonModUpdate = "before_mod_update";
inline constexpr std::string_view kReasonGameVersionChange =
    "before_game_version_change";

// Mod entry sources.
inline constexpr std::string_view kSourceModDb = "moddb";
inline constexpr std::string_view kSourceUnknown = "unknown";

// The format written; 1 and 2 are read.
inline constexpr int kFormatVersion = 2;

// One mod of a snapshot or of a recorded configuration.
struct Mod {
  std::string source;      // kSourceModDb or kSourceUnknown
  std::string mod_id;      // moddb entries
  std::string release_id;  // moddb entries
  std::string identifier;  // the catalog slug when known, else the mod's name
  std::string version;
  std::string file_name;
  std::string sha256;  // of the release file, moddb entries
  bool enabled = false;

  friend bool operator==(const Mod&, const Mod&) = default;
};

// The content of a snapshot's manifest.json.
struct Manifest {
  int format_version = 0;
  std::string id;
  std::string instance_id;
  std::string instance_name;
  base::Time created_at{};  // UTC
  std::string type;
  std::string reason;                          // automatic snapshots
  std::map<std::string, std::string> context;  // details of the reason
  std::string game_version;                    // the version's name
  int64_t size_bytes = 0;                      // bytes written into data/
  int mod_count = 0;
  int world_count = 0;
  std::vector<Mod> mods;
};

// One entry of a listing, built from a manifest.
struct InstanceSnapshot {
  std::string id;
  std::string instance_id;
  std::string instance_name;
  std::string type;
  std::string reason;
  std::map<std::string, std::string> context;
  std::string game_version;
  base::Time created_at{};
  int64_t size_bytes = 0;
  int mod_count = 0;
  int world_count = 0;
};

InstanceSnapshot SnapshotOf(const Manifest& manifest);

// The instance as the snapshot service reads it.
struct InstanceRef {
  std::string id;
  std::string name;
  std::string directory;  // absolute
  std::string game_version_id;
};

// An installed mod's record, without its update policy.
struct InstalledMod {
  std::string id;
  std::string instance_id;
  std::string name;
  std::string version;
  std::string file_name;
  std::string file_path;  // absolute path of the mod file
  bool enabled = false;
  bool managed = false;
  std::string source;  // "moddb:<mod id>:<release id>" or "local"
  int64_t size_bytes = 0;
  base::Time installed_at{};
  base::Time updated_at{};
};

// An entry of the shared store of downloaded mod files.
struct DownloadedRelease {
  std::string file_path;
  std::string checksum;  // SHA-256, hexadecimal
  std::string name;
  std::string slug;
  std::string version;
  std::string file_name;
};

// What a restore writes into its staging folder before the swap: once the
// folder is the instance folder, these records replace the instance's mod
// records, and the journal goes. A journal found in an instance folder at
// start-up is a restore whose records were not yet replaced.
struct RestoreJournal {
  std::string instance_id;
  std::string operation_id;
  std::string instance_dir;           // absolute
  std::vector<InstalledMod> records;  // paths below instance_dir
};

// What a mod archive's metadata says of itself.
struct ArchiveInfo {
  std::string mod_id;
  std::string version;
};

// The JSON object of an entry, members in the order of the fields: "source"
// and "enabled" always, the others only when not empty.
base::json::OrderedJson ModToJson(const Mod& mod);
base::Result<Mod> ModFromJson(const base::json::Json& object);

// Fails when a key of `object` equals one of `keys` only without regard to
// letter case: such a key would be silently ignored.
base::Status RefuseCaseVariants(const base::json::Json& object,
                                std::initializer_list<std::string_view> keys,
                                std::string_view what);

// The entries of a JSON array; null reads as no entries.
base::Result<std::vector<Mod>> ModsFromJson(const base::json::Json& array);

// The JSON array of entries; null reads as no entries.
std::string EncodeMods(const std::vector<Mod>& mods);
base::Result<std::vector<Mod>> DecodeMods(std::string_view text);

}  // namespace kestrune::snapshots
