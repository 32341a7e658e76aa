/*
 * Translates between a source string and the mod and release ids it names, and applies the rules
 * for picking a release, matching game versions and comparing mod ids. The functions share no
 * state and return copies, so a result does not depend on its arguments staying alive. ModDbSource
 * checks nothing, so its text parses back to the same ids only if both are non-empty and hold no
 * colon.
 */
#include "internal/mods/identity.hpp"

#include "base/text.hpp"

namespace kestrune::mods {

ModIdentity::~ModIdentity() = default;

std::optional<ModDbRelease> ParseModDbSource(std::string_view source) {
  const size_t first = source.find(':');
  if (first == std::string_view::npos || source.substr(0, first) != "moddb") {
    return std::nullopt;
  }
  // "moddb:12" fails for want of a second colon, and "moddb:7:701:x" fails because of a third.
  const size_t second = source.find(':', first + 1);
  if (second == std::string_view::npos ||
      source.find(':', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  ModDbRelease release{
      std::string(source.substr(first + 1, second - first - 1)),
      std::string(source.substr(second + 1))};
  if (release.mod_id.empty() || release.release_id.empty()) return std::nullopt;
  return release;
}

std::string ModDbSource(std::string_view mod_id, std::string_view release_id) {
  return "moddb:" + std::string(mod_id) + ":" + std::string(release_id);
}

std::optional<ModVersion> FindModVersion(
    const std::vector<ModVersion>& releases, std::string_view release_id) {
  // An empty list takes this branch as well, so `front()` below is reached only with at least one
  // release.
  if (!release_id.empty() || releases.empty()) {
    for (const ModVersion& release : releases) {
      if (release.id == release_id) return release;
    }
    return std::nullopt;
  }
  for (const ModVersion& release : releases) {
    if (release.release_type == "stable") return release;
  }
  return releases.front();
}

namespace {

// The first two dot-separated parts of the entry, or all of it.
std::string_view MajorMinor(std::string_view entry) {
  const size_t first = entry.find('.');
  if (first == std::string_view::npos) return entry;
  const size_t second = entry.find('.', first + 1);
  return second == std::string_view::npos ? entry : entry.substr(0, second);
}

}  // namespace

bool ModSupportsVersion(const std::vector<std::string>& game_versions,
                        std::string_view game_version) {
  if (game_versions.empty()) return true;
  for (const std::string& entry : game_versions) {
    if (entry == game_version) return true;
    std::string_view prefix = MajorMinor(entry);
    // The size check must come before the index. The dot check stops the prefix "1.2" of "1.2.3"
    // from fitting "1.20.1", where the next character is "0".
    if (!prefix.empty() && game_version.size() > prefix.size() &&
        game_version.starts_with(prefix) &&
        game_version[prefix.size()] == '.') {
      return true;
    }
  }
  return false;
}

bool IsBuiltInModDependency(std::string_view mod_id) {
  const std::string id = base::ToLowerAscii(base::TrimSpace(mod_id));
  return id == "game" || id == "creative" || id == "survival";
}

std::string CanonicalCatalogModId(const ModDetails& details) {
  std::string id = base::ToLower(base::TrimSpace(details.id));
  if (!id.empty()) return id;
  return base::ToLower(base::TrimSpace(details.slug));
}

}  // namespace kestrune::mods
