// How an installed mod names the catalog release it came from (its source
// "moddb:<mod id>:<release id>"), and the rules that pick a release and
// decide whether it fits a game version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/mods/catalog.hpp"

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

// With a release id (or no releases): the first release of exactly that id.
// Without one: the first "stable" release, else the first release.
std::optional<ModVersion> FindModVersion(
    const std::vector<ModVersion>& releases, std::string_view release_id);

// An empty list fits every game version. An entry fits its exact text, and
// every game version that begins with its first two dot-separated parts
// followed by a dot: "1.20.3" fits "1.20.11" but neither "1.21.0" nor "1.20".
bool ModSupportsVersion(const std::vector<std::string>& game_versions,
                        std::string_view game_version);

// "game", "creative" and "survival" (trimmed, any letter case) name the
// game itself: never downloaded, resolved or removed.
bool IsBuiltInModDependency(std::string_view mod_id);

// The key catalog mods are compared by: the id trimmed and in lower case,
// else the slug the same way.
std::string CanonicalCatalogModId(const ModDetails& details);

// The rules above for callers that take them as a port.
class ModIdentity {
 public:
  virtual ~ModIdentity();
  virtual std::optional<ModVersion> FindModVersion(
      const std::vector<ModVersion>& releases,
      std::string_view release_id) const = 0;
  virtual std::string ModDbSource(std::string_view mod_id,
                                  std::string_view release_id) const = 0;
  virtual bool ModSupportsVersion(const std::vector<std::string>& game_versions,
                                  std::string_view game_version) const = 0;
  virtual std::optional<ModDbRelease> ParseModDbSource(
      std::string_view source) const = 0;
};

class Identity final : public ModIdentity {
 public:
  std::optional<ModVersion> FindModVersion(
      const std::vector<ModVersion>& releases,
      std::string_view release_id) const override {
    return mods::FindModVersion(releases, release_id);
  }
  std::string ModDbSource(std::string_view mod_id,
                          std::string_view release_id) const override {
    return mods::ModDbSource(mod_id, release_id);
  }
  bool ModSupportsVersion(const std::vector<std::string>& game_versions,
                          std::string_view game_version) const override {
    return mods::ModSupportsVersion(game_versions, game_version);
  }
  std::optional<ModDbRelease> ParseModDbSource(
      std::string_view source) const override {
    return mods::ParseModDbSource(source);
  }
};

}  // namespace kestrune::mods
