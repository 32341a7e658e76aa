// The configuration an instance last launched successfully with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::recovery {

// One mod of a recorded configuration; snapshot manifests use the same entry.
struct Mod {
  std::string source;  // the kind of source the mod came from
  std::string mod_id;
  std::string release_id;
  std::string identifier;
  std::string version;
  std::string file_name;
  std::string sha256;
  bool enabled = false;
};

struct LastKnownGood {
  std::string instance_id;
  base::Time recorded_at{};
  std::string game_version;  // the version's name
  std::string snapshot_id;   // empty when no snapshot restores it
  std::vector<Mod> mods;
};

// What GetLastKnownGood of a Repository returns for an instance without a
// record: the instance simply has no last known good configuration.
extern const base::Error kErrLastKnownGoodNotFound;  // "not found"

// The JSON object of an entry, members in the order of the fields:
// "source" and "enabled" always, the others only when not empty.
nlohmann::ordered_json ModToJson(const Mod& mod);
base::Result<Mod> ModFromJson(const base::json::Json& object);

// The JSON array of entries; null reads as no entries.
std::string EncodeMods(const std::vector<Mod>& mods);
base::Result<std::vector<Mod>> DecodeMods(std::string_view text);

}  // namespace kestrune::recovery
