// How mod versions are read and matched: a dependency's requirement (a
// version, an operator and a version, "*" or nothing) against a version
// text, and the best catalog release for a requirement and a set of game
// versions. Version texts are semantic versions once a "v" is put in front
// of a text that lacks one; texts that are no valid version fall back to
// text rules. Pure functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/mods/catalog.hpp"

namespace kestrune::mods {

// The trimmed text with "v" in front (unless it begins with "v" or "V")
// when that is a valid version, else empty.
std::string NormalizeModSemver(std::string_view version);
// Empty and "*" accept every version; a bare version means "at least";
// the operators ">=", "<=", "==", ">", "<" and "=" compare as versions,
// and when either side is no valid version only "=" and "==" can hold, by
// text without regard to case.
bool ModVersionSatisfies(std::string_view version,
                         std::string_view requirement);
// Whether a bare requirement (no operator, no wildcard) names this very
// version: 1.2 names 1.2.0, and build metadata does not count.
bool ModVersionExactlyMatches(std::string_view version,
                              std::string_view requirement);
// The best release with an "https://" address that satisfies the
// requirement and, unless `ignore_game_versions`, supports every listed
// game version: exact matches first, then stable ones, then the higher
// version, the later publication and the greater release id.
std::optional<ModVersion> BestSatisfyingVersion(
    const std::vector<ModVersion>& releases, std::string_view requirement,
    const std::vector<std::string>& game_versions, bool ignore_game_versions);
// BestSatisfyingVersion, and for a requirement that accepts any version
// the best release whatever game versions it lists.
std::optional<ModVersion> FindDependencyVersion(
    const std::vector<ModVersion>& releases, std::string_view requirement,
    const std::vector<std::string>& game_versions, bool ignore_game_versions);

}  // namespace kestrune::mods
