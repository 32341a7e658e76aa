// Which single catalog release a local mod file is, from the mod id and
// version its metadata declares and from its file name. The matcher never
// fails: every problem ends as "not matched", with a reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/ports.hpp"

namespace kestrune::mods {

struct ModVersionMatch {
  ModDetails details;
  ModVersion version;  // one of details.versions
};

// Why a file matched no release.
inline constexpr std::string_view kMatchCatalogUnavailable =
    "catalog_unavailable";
inline constexpr std::string_view kMatchNotInCatalog = "not_in_catalog";
inline constexpr std::string_view kMatchVersionNotFound = "version_not_found";
inline constexpr std::string_view kMatchAmbiguous = "ambiguous";

struct MatchOutcome {
  std::optional<ModVersionMatch> match;
  std::string reason;  // empty when matched
};

// A null catalog, or one whose listing fails, is "catalog_unavailable"
// without any details request. Candidates are the catalog mods that declare
// the mod id (CatalogIndex::Declaring); each candidate's details give at
// most one
// release; exactly one (mod, release) pair matches, two or more are
// "ambiguous".
MatchOutcome MatchLocalMod(const base::Context& ctx, Catalog* catalog,
                           std::string_view mod_id, std::string_view version,
                           std::string_view file_name);

// Reads the file's metadata and matches it; unreadable metadata is no match.
std::optional<ModVersionMatch> MatchLocalModForFile(const base::Context& ctx,
                                                    Catalog* catalog,
                                                    const std::string& path);

// By version (trimmed, any letter case; twins told apart by file name, else
// the first), else by file name, else the only release of the mod.
std::optional<ModVersion> PickLocalModVersion(
    const std::vector<ModVersion>& releases, std::string_view version,
    std::string_view file_name);

// The first release whose file's base name equals the given one's in lower
// case.
std::optional<ModVersion> MatchByFileName(
    const std::vector<ModVersion>& releases, std::string_view file_name);

}  // namespace kestrune::mods
