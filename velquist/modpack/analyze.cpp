/*
 * Compares the mods of a build with a catalog and reports what could be updated. Analyze collects
 * the installed ids, then AnalyzeMod turns each mod into one row: it asks the catalog, selects a
 * target version and lists the dependency changes. A mod that cannot be looked up becomes a row
 * with a reason, not a failure of the report. The summary is counted from the finished rows.
 */
#include <optional>
#include <set>
#include <string>

#include "base/text.hpp"
#include "velquist/modpack/modpack.hpp"
#include "velquist/modpack/versions_internal.hpp"

namespace velquist::modpack {

namespace {

// "game", "creative" and "survival" name parts of the game, never mods.
bool IsBuiltInDependency(std::string_view mod_id) {
  // Trimmed and lower-cased first, so " Game " counts too.
  std::string id = base::ToLower(base::TrimSpace(mod_id));
  return id == "game" || id == "creative" || id == "survival";
}

// The pointer refers into the given vector and is valid only as long as that is unchanged. Null
// means that no entry equals the version.
const ModVersion* FindVersion(const std::vector<ModVersion>& versions,
                              std::string_view version) {
  for (const ModVersion& v : versions) {
    if (VersionEquals(v.version, version)) return &v;
  }
  return nullptr;
}

// The best upgrade target in catalog order: a stable release type beats an
// unstable one, then the strictly greater version wins, so among equal
// versions (such as "1.2" and "1.2.0") the one listed first stays chosen.
std::optional<ModVersion> NewestVersion(const std::vector<ModVersion>& versions,
                                        std::string_view installed) {
  const ModVersion* best = nullptr;
  for (const ModVersion& v : versions) {
    if (!IsUpgradeTarget(installed, v)) continue;
    if (best == nullptr) {
      best = &v;
      continue;
    }
    bool v_stable = IsStableRelease(v.release_type);
    bool best_stable = IsStableRelease(best->release_type);
    // A stable 1.5 replaces an unstable 2.0, and the unstable 2.0 cannot win it back, because
    // versions are compared only between entries of equal stability.
    if ((v_stable == best_stable &&
         CompareVersions(v.version, best->version) > 0) ||
        (v_stable && !best_stable)) {
      best = &v;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// The latest release when it is an upgrade target, else the best one.
std::optional<ModVersion> SelectTargetVersion(const ModInfo& info,
                                              std::string_view installed) {
  // A listed latest version that is no upgrade target falls through to the search over the whole
  // list; it does not end the selection.
  if (!info.latest_version.empty()) {
    if (const ModVersion* latest =
            FindVersion(info.versions, info.latest_version)) {
      if (IsUpgradeTarget(installed, *latest)) return *latest;
    } else {
      // The catalog names a latest version that it does not list, so only the version text is
      // known. The row then has no game versions to check, which counts as compatible.
      ModVersion bare;
      bare.version = info.latest_version;
      if (IsUpgradeTarget(installed, bare)) return bare;
    }
  }
  return NewestVersion(info.versions, installed);
}

bool SupportsGameVersion(const std::vector<std::string>& game_versions,
                         std::string_view game_version) {
  // No list means no restriction.
  if (game_versions.empty()) return true;
  for (const std::string& entry : game_versions) {
    if (entry == game_version) return true;
    std::string_view trimmed = base::TrimSpace(entry);
    size_t first_dot = trimmed.find('.');
    if (first_dot == std::string_view::npos) continue;
    size_t second_dot = trimmed.find('.', first_dot + 1);
    // Entries match by their first two parts. "1.19.2" gives the prefix "1.19.", which accepts
    // "1.19.8" but not "1.2.0"; without the added dot, "1.1" would accept "1.19.0". An entry
    // without a dot matches only when it is equal.
    std::string prefix(trimmed.substr(0, second_dot));
    prefix += '.';
    if (game_version.starts_with(prefix)) return true;
  }
  return false;
}

bool Contains(const std::vector<std::string>& list, std::string_view value) {
  for (const std::string& s : list) {
    if (s == value) return true;
  }
  return false;
}

// Added are ids the target needs that are neither installed nor already listed by this mod.
// Removed are ids this mod lists that the target no longer needs and that are installed. Only this
// mod's own lists are compared, so a removed id says nothing about the needs of other mods. Ids
// are compared exactly; only the built-in names are folded.
void DependencyDiff(const ModInstall& mod, const ModVersion& target,
                    const std::set<std::string, std::less<>>& installed,
                    ModUpdate& row) {
  for (const Dependency& dep : target.dependencies) {
    if (!IsBuiltInDependency(dep.mod_id) && !installed.contains(dep.mod_id) &&
        !Contains(mod.dependencies, dep.mod_id)) {
      row.added_deps.push_back(dep);
    }
  }
  for (const std::string& id : mod.dependencies) {
    bool still_required = false;
    for (const Dependency& dep : target.dependencies) {
      still_required = still_required || dep.mod_id == id;
    }
    if (!IsBuiltInDependency(id) && !still_required && installed.contains(id)) {
      Dependency removed;
      removed.mod_id = id;
      row.removed_deps.push_back(std::move(removed));
    }
  }
}

ModUpdate AnalyzeMod(const base::Context& ctx, const std::string& game_version,
                     const std::set<std::string, std::less<>>& installed,
                     Catalog& catalog, const ModInstall& mod) {
  ModUpdate row;
  row.mod_id = mod.mod_id;
  row.name = mod.name;
  row.installed_version = mod.version;
  row.status = kStatusUnknown;
  // Captures row by reference and returns a copy, so the fields set above are part of the result.
  auto not_updatable = [&](std::string_view reason) {
    row.status = kStatusNotUpdatable;
    row.reason = reason;
    return row;
  };
  // Comes before the lookup, so the catalog is not asked about local mods or with an empty id.
  if (!mod.managed || mod.mod_id.empty()) return not_updatable(kReasonLocalMod);
  base::Result<ModInfo> info = catalog.Get(ctx, mod.mod_id);
  if (!info) return not_updatable(kReasonCatalogError);
  // A lookup that succeeds with an empty id means the catalog does not know the mod, which is
  // counted apart from a failed lookup.
  if (info->id.empty()) return not_updatable(kReasonNotInCatalog);
  std::optional<ModVersion> target = SelectTargetVersion(*info, mod.version);
  if (!target) {
    row.status = kStatusUpToDate;
    return row;
  }
  row.status = kStatusUpdateAvailable;
  row.target_version_id = target->id;
  row.target_version = target->version;
  row.changelog = target->changelog;
  row.compatible = SupportsGameVersion(target->game_versions, game_version);
  row.prerelease = !IsStableRelease(target->release_type);
  DependencyDiff(mod, *target, installed, row);
  return row;
}

Summary Summarize(const std::vector<ModUpdate>& rows) {
  Summary s;
  s.total_mods = static_cast<int64_t>(rows.size());
  for (const ModUpdate& row : rows) {
    if (row.status == kStatusUpToDate) ++s.up_to_date;
    if (row.status == kStatusUpdateAvailable) {
      ++s.updates_available;
      // Incompatible updates are a part of updates_available, not a group beside it, so the two
      // must not be added up.
      if (!row.compatible) ++s.incompatible;
    }
    if (row.status == kStatusNotUpdatable) {
      if (row.reason == kReasonLocalMod) ++s.not_updatable_local;
      if (row.reason == kReasonNotInCatalog) ++s.not_updatable_absent;
      if (row.reason == kReasonCatalogError) ++s.not_updatable_catalog_error;
    }
  }
  return s;
}

}  // namespace

base::Result<Report> Analyze(const base::Context& ctx, const Build& build,
                             Catalog& catalog) {
  // Filled completely before the first row is made, because the first mod may depend on the last.
  // The transparent comparator permits lookups by string view.
  std::set<std::string, std::less<>> installed;
  for (const ModInstall& mod : build.mods) {
    if (!mod.mod_id.empty()) installed.insert(mod.mod_id);
  }
  Report report;
  report.build = build;
  for (const ModInstall& mod : build.mods) {
    // Cancellation is checked before each mod. Rows already made are then dropped and only the
    // error is returned.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    report.mods.push_back(
        AnalyzeMod(ctx, build.game_version, installed, catalog, mod));
  }
  report.summary = Summarize(report.mods);
  return report;
}

}  // namespace velquist::modpack
