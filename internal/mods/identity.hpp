// How an installed mod names the catalog release it came from: its source
// "moddb:<mod id>:<release id>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::mods {

struct ModDbRelease {
  std::string mod_id;
  std::string release_id;
};

// Exactly three ":"-separated parts, the first exactly "moddb" and the other
// two not empty (kept as they stand); nullopt for anything else.
std::optional<ModDbRelease> ParseModDbSource(std::string_view source);

// "moddb:" + mod id + ":" + release id, unchecked.
std::string ModDbSource(std::string_view mod_id, std::string_view release_id);

}  // namespace kestrune::mods
