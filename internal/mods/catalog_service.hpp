// The catalog side of the mod services: searching the mod database and
// reading a mod's details with the user's own state marked on them
// (downloaded, installed, update known), favourite mods, the library of
// downloaded releases with the instances using each, its update marks, its
// tag backfill and its clean-up; catalog downloads: a release with the
// dependencies its archive declares, fetched into the library as one
// cancellable mod task and installed into the chosen instances; and local
// mod files linked to the catalog releases they are.
//
// Calls run on the callers' threads, any number at once; reads take no
// lock. Changes of stored state enter the mutation gate, except the tag
// backfill (a background worker) and the clean-up of given releases (whose
// caller is inside the gate already). A release record is rewritten from a
// fresh read under that release's own mutex (LockRelease), so that a
// rewrite of some fields never puts back older values of the others.
//
// A download task takes its holds in this order and gives them back in the
// reverse order on every way out: the gate, the locks of the target
// instances in ascending byte order of their ids, the task with the
// requested release, and the further releases it claims. Every refusal is
// immediate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/downloads/downloads.hpp"
#include "internal/events/publisher.hpp"
#include "internal/mods/archive.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/linking.hpp"
#include "internal/mods/matcher.hpp"
#include "internal/mods/mod_files.hpp"
#include "internal/mods/partial.hpp"
#include "internal/mods/ports.hpp"
#include "internal/mods/repository.hpp"
#include "internal/mods/tasks.hpp"
#include "internal/mods/updates.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/mutations/reservations.hpp"
#include "internal/snapshots/safety/safety_snapshotter.hpp"
#include "internal/versions/reader.hpp"

namespace kestrune::mods {

// The library's limit on one release file.
inline constexpr int64_t kMaxReleaseBytes = int64_t{512} << 20;

struct DownloadModRequest {
  std::string mod_id;
  std::string version_id;  // empty: the service chooses
  // Repeats count once; none means download only.
  std::vector<std::string> instance_ids;
  bool download_only = false;
  // Skips the game-version checks of the release and of the choice of
  // dependency releases.
  bool allow_incompatible = false;
};

struct DownloadModTarget {
  std::string mod_id;
  std::string version_id;
};

struct BatchDownloadModsRequest {
  std::string instance_id;
  std::vector<DownloadModTarget> targets;
};

struct ModInstallationResult {
  std::string instance_id;
  std::string instance_name;
  bool installed = false;
  std::string message;
};

struct ModInstallResult {
  // With MOD_DOWNLOAD_ALREADY_ACTIVE from the start of the task, the task
  // that holds the release; empty when the call failed before a task.
  std::string task_id;
  DownloadedMod downloaded;  // the requested release; empty on failure
  // Every release this task transferred, in the order they finished; also
  // on failure.
  std::vector<DownloadedMod> downloaded_now;
  // One per distinct target instance, in request order.
  std::vector<ModInstallationResult> installations;
};

// What a download task answers: its result and, when it failed, the
// failure. A failed result holds what the failure leaves: the task id (with
// MOD_DOWNLOAD_ALREADY_ACTIVE, the holder's) and the releases downloaded
// before it.
using ModTaskOutcome = Partial<ModInstallResult>;

struct BatchModInstallResult {
  std::string mod_id;
  std::string version_id;
  ModInstallResult result;
  std::string error;  // empty on success, else the error's text
};

// One release of an install plan.
struct ModInstallPlanItem {
  DownloadedMod downloaded;
  bool root = false;            // the requested mod
  bool downloaded_now = false;  // transferred by this task
  // What the dependants require of it; the requested mod's is empty.
  std::vector<std::string> requirements;
};

// Per catalog mod id (trimmed, lower case), the version texts of an
// instance's enabled catalog records.
using InstalledVersions = std::map<std::string, std::vector<std::string>>;

// The library record of a release whose file is in place: no game
// versions (null) when the release lists none, no update known.
DownloadedMod NewLibraryRecord(const ModDetails& details,
                               const ModVersion& release,
                               const std::string& file, int64_t size,
                               base::Time now);

// Whether one of the versions satisfies every requirement.
bool VersionsSatisfyDependencies(const std::vector<std::string>& versions,
                                 const std::vector<std::string>& requirements);

// With a release id, the release of exactly that id; without one, the
// first "stable" release, else the first. MOD_VERSION_NOT_FOUND with
// `missing` when there is none.
base::Result<ModVersion> ChooseRelease(const ModDetails& details,
                                       std::string_view release_id,
                                       std::string missing);

struct DownloadedModCleanupResult {
  int removed_count = 0;
  int64_t freed_bytes = 0;  // the stored sizes, not measured on disk
};

// The upgrade to offer a release at `current`: the catalog's latest version
// when it is an upgrade (its own release when listed, else a record of the
// version alone), else the newest stable upgrade, else the newest of any
// type. Of equal versions the earliest listed wins.
std::optional<ModVersion> NewestStrictUpgrade(std::string_view current,
                                              const ModDetails& details);
std::optional<ModVersion> NewestStrict(const std::vector<ModVersion>& versions,
                                       std::string_view current,
                                       bool stable_only);

class CatalogService {
 public:
  struct Ports {
    Repository* repository = nullptr;
    Catalog* catalog = nullptr;
    FavoriteStore* favorites = nullptr;
    DownloadedStore* downloads = nullptr;
    // The installed-mod service's listing, records in step with folders.
    InstalledModLister* lister = nullptr;
    mutations::MutationGate* gate = nullptr;
    mutations::InstanceReservations* lock = nullptr;
    events::Publisher* events = nullptr;
    ModTaskManager* tasks = nullptr;
    Clock now;
    IdGenerator new_id;
    // Catalog downloads and installs.
    FileManager* files = nullptr;
    downloads::Downloader* downloader = nullptr;
    versions::VersionReader* versions = nullptr;
    // Null: updates change mods without a safety snapshot.
    snapshots::SafetySnapshotter* snapshotter = nullptr;
  };

  explicit CatalogService(Ports ports);

  ModTaskManager& Tasks() { return *p_.tasks; }

  // Browsing. Catalog failures come back as the catalog gives them; a
  // library that cannot be read leaves the results unmarked.
  base::Result<ModSearchResult> SearchMods(const base::Context& ctx,
                                           const ModSearchQuery& query);
  base::Result<std::vector<ModTag>> ListModTags(const base::Context& ctx);
  base::Result<ModDetails> GetCatalogMod(const base::Context& ctx,
                                         std::string_view mod_id);

  // Favourites, by the catalog's own mod id.
  base::Result<std::vector<std::string>> ListFavoriteModIds(
      const base::Context& ctx);
  // The favourites the catalog still lists, in catalog order, marked; no
  // favourites means no catalog request.
  base::Result<std::vector<ModSummary>> ListFavoriteMods(
      const base::Context& ctx);
  // Setting looks the mod up and stores the id the catalog answers with;
  // clearing uses the trimmed id and works offline.
  base::Status SetModFavorite(const base::Context& ctx, std::string_view mod_id,
                              bool favorite);

  // The library, latest download first, each release with the instances
  // (in instance order) whose records name it.
  base::Result<std::vector<DownloadedMod>> ListDownloadedMods(
      const base::Context& ctx);
  base::Result<DownloadedMod> GetDownloadedMod(const base::Context& ctx,
                                               std::string_view mod_id,
                                               std::string_view release_id);
  // Fills the tags of releases whose tags are not known, once; failures are
  // only logged, and a cancelled context ends it before the next release
  // with no write after it.
  void BackfillDownloadedModTags(const base::Context& ctx);
  // Marks every library release of the mod with the catalog's upgrade and
  // returns the whole library.
  base::Result<std::vector<DownloadedMod>> CheckModUpdates(
      const base::Context& ctx, std::string_view mod_id);
  // Removes the release whether or not instances use it: they keep their
  // own copies.
  base::Status RemoveDownloadedMod(const base::Context& ctx,
                                   std::string_view mod_id,
                                   std::string_view release_id);
  // Releases no installed record names and no mod task holds.
  base::Result<DownloadedModCleanupResult> PreviewUnusedDownloadedMods(
      const base::Context& ctx);
  base::Result<DownloadedModCleanupResult> RemoveUnusedDownloadedMods(
      const base::Context& ctx);
  // For callers inside the gate already: removes those of `releases` that
  // are unused.
  base::Status RemoveDownloadedModsIfUnusedLocked(
      const base::Context& ctx, const std::vector<DownloadedMod>& releases);

  base::Status CancelModTask(std::string_view task_id);

  // Catalog downloads: one mod task each, run on the caller's thread.
  ModTaskOutcome DownloadCatalogMod(const base::Context& ctx,
                                    const DownloadModRequest& request);
  // For a caller that holds the locks of the instances in `held_locks`.
  ModTaskOutcome DownloadCatalogModHolding(
      const base::Context& ctx, const std::set<std::string>& held_locks,
      const DownloadModRequest& request);
  // A download into instances; a release in the library is not fetched.
  ModTaskOutcome InstallDownloadedMod(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id, const std::vector<std::string>& instance_ids,
      bool allow_incompatible);
  // Every target into the one instance, one after the other under one
  // admission; never fails as a whole.
  std::vector<BatchModInstallResult> DownloadCatalogModsBatch(
      const base::Context& ctx, const BatchDownloadModsRequest& request);
  // One exact release into the library, in a task of its own: no gate, no
  // lock, no dependencies, no installation.
  base::Result<DownloadedMod> DownloadRelease(const base::Context& ctx,
                                              std::string_view mod_id,
                                              std::string_view release_id);

  // The instance's mods against the catalog under their update policies; a
  // game version that is not installed checks as "". Changes nothing
  // itself.
  base::Result<velquist::modpack::Report> CheckInstanceModUpdates(
      const base::Context& ctx, std::string_view instance_id);
  // The releases, in catalog order, that upgrade the highest installed
  // copy of the mod; none, without a catalog request, when the instance has
  // no copy.
  base::Result<std::vector<ModVersion>> GetInstanceModUpgradeVersions(
      const base::Context& ctx, std::string_view instance_id,
      std::string_view mod_id);
  // Installs the requested releases that are upgrades, behind one safety
  // snapshot ("before_mod_update"), holding the instance throughout. Pinned
  // mods never change; "compatible_only" ones only to releases that fit
  // the instance's game version. A failure midway keeps the count so far.
  Partial<ModUpdateResult> UpdateInstanceMods(
      const base::Context& ctx, std::string_view instance_id,
      const std::vector<ModUpdateTarget>& targets, bool allow_incompatible);
  // As UpdateInstanceMods for one release, older ones and pre-releases too.
  Partial<ModUpdateResult> ChangeInstanceModVersion(
      const base::Context& ctx, std::string_view instance_id,
      const ModUpdateTarget& target, bool allow_incompatible);

  // Binds each local record of the instance whose file is one catalog
  // release to that release, entering the instance's own file in the
  // library ("mod:linked" per record). A file that is no release, or fails,
  // is listed and the run goes on; a busy instance stops it with
  // SNAPSHOT_IN_PROGRESS and the lists so far. A record that changed since
  // it was listed is left alone and listed nowhere.
  Partial<LinkLocalModsResult> LinkLocalMods(const base::Context& ctx,
                                             std::string_view instance_id);
  // Copies each file that is a catalog release into the library (the
  // originals stay as they are) and binds the local records of every idle
  // instance that are the same release. INVALID_MOD_FILE "No mods were
  // added to the library" when nothing was linked and something failed.
  Partial<UploadModsResult> UploadMods(const base::Context& ctx,
                                       const std::vector<std::string>& paths);

  // The mutex of one release's record. Whoever rewrites a stored record
  // holds it from the fresh read to the save: the backfill, the update
  // check, a removal, and downloads and linking of the release.
  std::unique_lock<std::mutex> LockRelease(std::string_view mod_id,
                                           std::string_view release_id);

 private:
  void MarkSummaries(const base::Context& ctx, std::vector<ModSummary>& items);
  // The release keys installed records name, every instance read.
  base::Result<std::vector<std::string>> UsedReleaseKeys(
      const base::Context& ctx);
  base::Result<std::vector<DownloadedMod>> UnusedDownloadedMods(
      const base::Context& ctx);
  bool IsDownloading(const DownloadedMod& mod);
  void BackfillTags(const base::Context& ctx, const DownloadedMod& release);
  base::Status SaveUpdateMarks(const base::Context& ctx,
                               const DownloadedMod& marked);

  // Catalog downloads (catalog_download.cpp).
  struct Resolution;
  base::Status RunTask(const base::Context& ctx,
                       const std::set<std::string>& held,
                       const DownloadModRequest& request,
                       ModInstallResult& result);
  base::Status Resolve(const base::Context& ctx, Resolution& r,
                       const ModDetails& root, const ModVersion& release);
  bool AllTargetsSatisfy(const Resolution& r, const std::string& key,
                         const std::string& requirement);
  // The release in the library, and whether this call transferred it.
  base::Result<std::pair<DownloadedMod, bool>> DownloadCatalogVersion(
      const base::Context& ctx, std::string_view task_id,
      const ModDetails& details, const ModVersion& release);
  base::Result<ModArchiveInfo> InspectRelease(const DownloadedMod& record,
                                              std::string_view asked_as);
  void DiscardRelease(const base::Context& ctx, const DownloadedMod& record);
  std::optional<DownloadedMod> StoredRelease(const base::Context& ctx,
                                             std::string_view mod_id,
                                             std::string_view release_id);
  base::Status Transfer(const base::Context& ctx, std::string_view task_id,
                        const ModDetails& details, const ModVersion& release,
                        const std::string& path);

  // Installation into instances (install_plan.cpp).
  ModInstallationResult InstallModPlan(
      const base::Context& ctx, const std::vector<ModInstallPlanItem>& plan,
      const InstalledVersions& installed, const InstanceRef& instance);
  ModInstallationResult InstallDownloadedRelease(const base::Context& ctx,
                                                 const DownloadedMod& release,
                                                 const InstanceRef& instance);
  void RemoveSupersededCacheVersion(const base::Context& ctx,
                                    std::string_view mod_id,
                                    std::string_view release_id,
                                    const DownloadedMod& installing);

  // Instance mod updates (updates.cpp).
  struct PendingChanges {
    std::vector<ModUpdateTarget> changes;
    int skipped_by_policy = 0;
  };
  void ApplyUpdatePolicies(const base::Context& ctx,
                           velquist::modpack::Report& report,
                           const std::vector<InstalledMod>& records,
                           const std::string& game_version);
  base::Result<PendingChanges> PendingModChanges(
      const base::Context& ctx, const std::vector<InstalledMod>& records,
      const std::vector<ModUpdateTarget>& targets,
      const std::string& game_version, bool upgrade_only);
  Partial<ModUpdateResult> ApplyInstanceModTargets(
      const base::Context& ctx, std::string_view instance_id,
      const std::vector<ModUpdateTarget>& targets, bool allow_incompatible,
      bool upgrade_only);

  // Linking local mods (linking.cpp).
  struct LinkedFile {
    DownloadedMod record;  // the library's, also with a sentinel
    LocalModLink link;
    base::Error error;  // also the two sentinels
  };
  // Matches one file and enters its release in the library, naming the file
  // itself or, with `copy`, a copy of it in the library.
  LinkedFile LinkLocalModFile(const base::Context& ctx, const std::string& path,
                              bool copy, std::string_view display_name);
  base::Status EnterInLibrary(const base::Context& ctx, const std::string& path,
                              bool copy, const ModVersionMatch& match,
                              LinkedFile& out);
  // Re-reads the record under the instance's lock and binds it unless it
  // changed meanwhile.
  base::Status BindLinkedRecord(const base::Context& ctx,
                                const InstanceRef& instance,
                                const InstalledMod& listed,
                                const DownloadedMod& release,
                                LinkLocalModsResult& result, LocalModLink link);
  void BindMatchingInstanceMods(const base::Context& ctx,
                                const DownloadedMod& release);
  void Publish(std::string_view event, events::Payload payload);
  base::Time Now() const;

  Ports p_;
  std::mutex releases_mu_;  // guards release_mutexes_ only
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>
      release_mutexes_;
};

}  // namespace kestrune::mods
