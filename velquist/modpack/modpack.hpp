// Compares a build (a game version and the mods installed for it) with the
// mod catalog: which mods have an update, which release it would install,
// whether that release fits the build's game version, and which
// dependencies it adds or leaves behind. Also the version rules that mod
// management uses for its own version choices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace velquist::modpack {

struct Dependency {
  std::string mod_id;
  std::string name;
  std::string requirement;

  bool operator==(const Dependency&) const = default;
};

struct ModVersion {
  std::string id;
  std::string version;
  // "stable" or another type name; empty counts as stable.
  std::string release_type;
  std::vector<std::string> game_versions;
  std::string changelog;
  std::vector<Dependency> dependencies;
};

struct ModInfo {
  // Empty: the catalog does not know the mod.
  std::string id;
  std::string latest_version;
  std::vector<ModVersion> versions;  // in catalog order
};

// What the analysis needs of the mod catalog.
class Catalog {
 public:
  virtual ~Catalog() = default;
  // An unknown mod is an empty ModInfo without failure; a failure means the
  // catalog gave no answer.
  virtual base::Result<ModInfo> Get(const base::Context& ctx,
                                    const std::string& mod_id) = 0;
};

struct ModInstall {
  std::string mod_id;  // empty for a mod that did not come from the catalog
  std::string name;
  std::string version;
  std::string file_name;
  bool managed = false;  // installed from the catalog
  bool enabled = false;
  // Identifiers of the mods that the installed mod's metadata declares.
  std::vector<std::string> dependencies;
};

struct Build {
  std::string game_version;
  std::vector<ModInstall> mods;
};

using ModStatus = std::string;
inline constexpr std::string_view kStatusUnknown = "unknown";
inline constexpr std::string_view kStatusUpToDate = "up_to_date";
inline constexpr std::string_view kStatusUpdateAvailable = "update_available";
inline constexpr std::string_view kStatusNotUpdatable = "not_updatable";

using NotUpdatableReason = std::string;
inline constexpr std::string_view kReasonLocalMod = "local_mod";
inline constexpr std::string_view kReasonNotInCatalog = "not_in_catalog";
inline constexpr std::string_view kReasonCatalogError = "catalog_error";

struct ModUpdate {
  std::string mod_id;
  std::string name;
  std::string installed_version;
  std::string target_version_id;
  std::string target_version;
  ModStatus status;
  NotUpdatableReason reason;  // empty unless not updatable
  std::string changelog;
  bool compatible = false;
  bool prerelease = false;
  std::vector<Dependency> added_deps;
  std::vector<Dependency> removed_deps;
};

struct Summary {
  int64_t total_mods = 0;
  int64_t up_to_date = 0;
  int64_t updates_available = 0;
  int64_t not_updatable_local = 0;
  int64_t not_updatable_absent = 0;
  int64_t not_updatable_catalog_error = 0;
  int64_t incompatible = 0;

  bool operator==(const Summary&) const = default;
};

struct Report {
  Build build;
  std::vector<ModUpdate> mods;  // one per mod of the build, in its order
  Summary summary;
};

// One row per mod, asking the catalog one mod at a time. The only failure
// is the context's own; catalog failures mark their row.
base::Result<Report> Analyze(const base::Context& ctx, const Build& build,
                             Catalog& catalog);

// -1, 0 or +1. Versions that read as semantic versions (a "v" is optional;
// "1.2" reads as 1.2.0) order by semantic precedence and above every other
// text; other texts order by their lower-cased bytes. This is a total
// preorder, so `CompareVersions(a, b) < 0` is a valid sort comparator even
// when texts such as "1.2" and "1.2.0" compare equal.
int CompareVersions(std::string_view a, std::string_view b);

// CompareVersions(a, b) < 0, for std::sort and friends. Equal versions keep
// no particular order under std::sort; use std::stable_sort where the
// catalog's order must decide ties.
bool VersionLess(std::string_view a, std::string_view b);

// Semantic versions are equal by precedence (build metadata ignored); any
// other pair when the texts are equal without regard to case.
bool VersionEquals(std::string_view a, std::string_view b);

// Whether `candidate` is an update for a mod at version `installed`: it must
// be newer, and from a stable installed version it must be a stable release
// whose version has no prerelease part.
bool IsUpgradeTarget(std::string_view installed, const ModVersion& candidate);

}  // namespace velquist::modpack
