/*
 * Narrows the catalog down to one release for a local mod file. The file's metadata and base name
 * go into MatchLocalMod, which gets the candidate mods from the catalog index, fetches each one's
 * details and has PickLocalModVersion choose at most one release per mod. Only the number of
 * distinct pairs left at the end decides between a match and a reason.
 */
#include "internal/mods/matcher.hpp"

#include <utility>

#include "base/text.hpp"
#include "internal/mods/archive.hpp"

namespace kestrune::mods {

namespace {

// Returns a view into `path`, so the caller's text must outlive it; "dir/" gives an empty name.
std::string_view BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path
                                             : path.substr(separator + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  return base::EqualFold(base::TrimSpace(a), base::TrimSpace(b));
}

}  // namespace

std::optional<ModVersion> MatchByFileName(
    const std::vector<ModVersion>& releases, std::string_view file_name) {
  if (file_name.empty()) return std::nullopt;
  const std::string wanted = base::ToLower(BaseName(file_name));
  for (const ModVersion& release : releases) {
    // Without this check a wanted path such as "dir/", whose base name is empty, would equal a
    // release that has no file name.
    if (!release.file_name.empty() &&
        base::ToLower(BaseName(release.file_name)) == wanted) {
      return release;
    }
  }
  return std::nullopt;
}

std::optional<ModVersion> PickLocalModVersion(
    const std::vector<ModVersion>& releases, std::string_view version,
    std::string_view file_name) {
  if (!base::TrimSpace(version).empty()) {
    // The file name is compared only among releases of the wanted version here, so a same-named
    // file of another version cannot win.
    std::vector<ModVersion> same;
    for (const ModVersion& release : releases) {
      if (SameText(release.version, version)) same.push_back(release);
    }
    if (same.size() == 1) return same.front();
    if (same.size() > 1) {
      if (auto named = MatchByFileName(same, file_name)) return named;
      return same.front();
    }
  }
  // Reached when the version is blank or no release carries it; the file name may then pick a
  // release of another version.
  if (auto named = MatchByFileName(releases, file_name)) return named;
  if (releases.size() == 1) return releases.front();
  return std::nullopt;
}

MatchOutcome MatchLocalMod(const base::Context& ctx, Catalog* catalog,
                           std::string_view mod_id, std::string_view version,
                           std::string_view file_name) {
  if (catalog == nullptr)
    return {std::nullopt, std::string(kMatchCatalogUnavailable)};
  base::Result<std::shared_ptr<const CatalogIndex>> listed =
      catalog->Index(ctx);
  if (!listed) return {std::nullopt, std::string(kMatchCatalogUnavailable)};
  std::vector<const ModSummary*> candidates = (*listed)->Declaring(mod_id);
  if (candidates.empty())
    return {std::nullopt, std::string(kMatchNotInCatalog)};
  std::vector<ModVersionMatch> found;
  for (const ModSummary* candidate : candidates) {
    base::Result<ModDetails> details = catalog->Get(ctx, candidate->id);
    // A failed details request drops only this candidate; when all of them fail, the reason is
    // "version_not_found".
    if (!details) continue;
    std::optional<ModVersion> release =
        PickLocalModVersion(details->versions, version, file_name);
    if (!release) continue;
    bool seen = false;
    // The same mod and release found twice must count once, or the result would turn ambiguous.
    for (const ModVersionMatch& m : found) {
      seen =
          seen || (m.details.id == details->id && m.version.id == release->id);
    }
    if (!seen) found.push_back({std::move(*details), std::move(*release)});
  }
  if (found.empty()) return {std::nullopt, std::string(kMatchVersionNotFound)};
  if (found.size() > 1) return {std::nullopt, std::string(kMatchAmbiguous)};
  return {std::move(found.front()), ""};
}

std::optional<ModVersionMatch> MatchLocalModForFile(const base::Context& ctx,
                                                    Catalog* catalog,
                                                    const std::string& path) {
  base::Result<ModArchiveInfo> info = ReadModArchiveInfo(path);
  if (!info) return std::nullopt;
  return MatchLocalMod(ctx, catalog, info->mod_id, info->version,
                       BaseName(path))
      .match;
}

}  // namespace kestrune::mods
