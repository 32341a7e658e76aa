// The catalog side of the mod services: searching the mod database and
// reading a mod's details with the user's own state marked on them
// (downloaded, installed, update known), favourite mods, and the library of
// downloaded releases with the instances using each, its update marks, its
// tag backfill and its clean-up.
//
// Calls run on the callers' threads, any number at once; reads take no
// lock. Changes of stored state enter the mutation gate, except the tag
// backfill (a background worker) and the clean-up of given releases (whose
// caller is inside the gate already). A release record is rewritten from a
// fresh read under that release's own mutex (LockRelease), so that a
// rewrite of some fields never puts back older values of the others.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/ports.hpp"
#include "internal/mods/repository.hpp"
#include "internal/mods/tasks.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mods {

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
    mutations::MutationGate* gate = nullptr;
    ModTaskManager* tasks = nullptr;
    Clock now;
    IdGenerator new_id;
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

  Ports p_;
  std::mutex releases_mu_;  // guards release_mutexes_ only
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>
      release_mutexes_;
};

}  // namespace kestrune::mods
