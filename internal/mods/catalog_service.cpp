/*
 * Joins the catalog, the library of downloaded releases and the instances' installed records on a
 * key made from a mod id and a release id. ListDownloadedMods does the join for reading, and the
 * browsing calls take their downloaded, installed and update marks from its result. The update
 * check and the removals work on the store directly: they run inside the gate and hold one
 * release's mutex at a time, around its read and save or its delete. The clean-up calls decide use
 * from the records of every instance.
 */
#include "internal/mods/catalog_service.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mutations/admission.hpp"
#include "velquist/modpack/modpack.hpp"

namespace kestrune::mods {

namespace {

namespace modpack = velquist::modpack;

base::Error Validation(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

bool IsUpgrade(std::string_view current, std::string_view version,
               std::string_view release_type) {
  return modpack::IsUpgradeTarget(
      current, modpack::ModVersion{.version = std::string(version),
                                   .release_type = std::string(release_type)});
}

bool IsStable(std::string_view release_type) {
  return release_type.empty() || base::EqualFold(release_type, "stable");
}

// The library side of the join. Installed records get their key from their parsed source through
// the same ReleaseKey; a key built in another way would make used releases look unused.
std::string KeyOf(const DownloadedMod& mod) {
  return ReleaseKey(mod.mod_id, mod.version_id);
}

// The keys of the installed records that name a catalog release.
void AddReleaseKeys(const std::vector<InstalledMod>& installed,
                    std::vector<std::string>& keys) {
  for (const InstalledMod& mod : installed) {
    // A source that names no catalog release adds no key, so such a record keeps nothing in the
    // library from being cleaned up.
    if (std::optional<ModDbRelease> r = ParseModDbSource(mod.source)) {
      keys.push_back(ReleaseKey(r->mod_id, r->release_id));
    }
  }
}

}  // namespace

std::optional<ModVersion> NewestStrict(const std::vector<ModVersion>& versions,
                                       std::string_view current,
                                       bool stable_only) {
  const ModVersion* held = nullptr;
  for (const ModVersion& v : versions) {
    if (!IsUpgrade(current, v.version, v.release_type)) continue;
    if (stable_only && !IsStable(v.release_type)) continue;
    // Strictly greater, so an equal version further down does not replace the one held: with
    // upgrades listed as 1.2.0, 1.3.0, 1.3.0 the second entry is returned.
    if (held == nullptr ||
        modpack::CompareVersions(v.version, held->version) > 0) {
      held = &v;
    }
  }
  if (held == nullptr) return std::nullopt;
  return *held;
}

std::optional<ModVersion> NewestStrictUpgrade(std::string_view current,
                                              const ModDetails& details) {
  const std::string& latest = details.latest_version;
  if (!latest.empty() && IsUpgrade(current, latest, "")) {
    auto listed =
        std::find_if(details.versions.begin(), details.versions.end(),
                     [&](const ModVersion& v) {
                       return modpack::CompareVersions(v.version, latest) == 0;
                     });
    // With no listed release there is no id or type to give, so the caller gets a version to show
    // but no release to fetch.
    if (listed == details.versions.end()) return ModVersion{.version = latest};
    // Asked again with the release's own type, since the first test ran without one; if the answer
    // is now no, the scans below choose instead.
    if (IsUpgrade(current, listed->version, listed->release_type)) {
      return *listed;
    }
  }
  if (std::optional<ModVersion> stable =
          NewestStrict(details.versions, current, /*stable_only=*/true)) {
    return stable;
  }
  // Reached only when no stable release is an upgrade, so a stable 1.1.0 is preferred to a beta
  // 1.2.0.
  return NewestStrict(details.versions, current, /*stable_only=*/false);
}

CatalogService::CatalogService(Ports ports) : p_(std::move(ports)) {}

std::unique_lock<std::mutex> CatalogService::LockRelease(
    std::string_view mod_id, std::string_view release_id) {
  std::shared_ptr<std::mutex> mu;
  {
    // The map's mutex covers only the look-up and is released before the wait on the release's own
    // mutex; held across that wait, one busy release would block callers for all others.
    std::scoped_lock lock(releases_mu_);
    const std::string key = ReleaseKey(mod_id, release_id);
    auto [it, added] = release_mutexes_.try_emplace(key);
    if (added) it->second = std::make_shared<std::mutex>();
    mu = it->second;
  }
  // The map keeps every mutex for the whole run, so the reference stays
  // valid after `mu` goes.
  return std::unique_lock<std::mutex>(*mu);
}

// ---- browsing and favourites ----------------------------------------------

void CatalogService::MarkSummaries(const base::Context& ctx,
                                   std::vector<ModSummary>& items) {
  base::Result<std::vector<DownloadedMod>> library = ListDownloadedMods(ctx);
  if (!library) return;
  // One record per mod decides its marks, the latest download. The pointers refer to elements of
  // library, which must stay unchanged until the marking is done.
  std::unordered_map<std::string, const DownloadedMod*> newest;
  for (const DownloadedMod& mod : *library) {
    auto [it, added] = newest.try_emplace(mod.mod_id, &mod);
    if (!added && mod.downloaded_at > it->second->downloaded_at) {
      it->second = &mod;
    }
  }
  for (ModSummary& item : items) {
    auto it = newest.find(item.id);
    if (it == newest.end()) continue;
    item.is_downloaded = true;
    item.is_installed = !it->second->installed_instances.empty();
    item.update_available = it->second->update_available;
  }
}

base::Result<ModSearchResult> CatalogService::SearchMods(
    const base::Context& ctx, const ModSearchQuery& query) {
  KST_ASSIGN(ModSearchResult result, p_.catalog->Search(ctx, query));
  MarkSummaries(ctx, result.items);
  return result;
}

base::Result<std::vector<ModTag>> CatalogService::ListModTags(
    const base::Context& ctx) {
  return p_.catalog->ListTags(ctx);
}

base::Result<ModDetails> CatalogService::GetCatalogMod(
    const base::Context& ctx, std::string_view mod_id) {
  KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, mod_id));
  base::Result<std::vector<DownloadedMod>> library = ListDownloadedMods(ctx);
  if (!library) return details;
  for (const DownloadedMod& mod : *library) {
    if (mod.mod_id != details.id) continue;
    details.is_downloaded = true;
    // Combined over all library releases of the mod: with 1.0.0 installed and 1.1.0 only
    // downloaded, the mod still shows as installed.
    details.is_installed |= !mod.installed_instances.empty();
    details.update_available |= mod.update_available;
    if (mod.file_size <= 0) continue;
    for (ModVersion& version : details.versions) {
      if (version.id == mod.version_id) version.file_size = mod.file_size;
    }
  }
  return details;
}

base::Result<std::vector<std::string>> CatalogService::ListFavoriteModIds(
    const base::Context& ctx) {
  return p_.favorites->ListFavoriteModIds(ctx);
}

base::Result<std::vector<ModSummary>> CatalogService::ListFavoriteMods(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<std::string> ids,
             p_.favorites->ListFavoriteModIds(ctx));
  if (ids.empty()) return std::vector<ModSummary>{};
  KST_ASSIGN(std::vector<ModSummary> catalog, p_.catalog->List(ctx));
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::vector<ModSummary> out;
  for (ModSummary& mod : catalog) {
    if (wanted.contains(mod.id)) out.push_back(std::move(mod));
  }
  MarkSummaries(ctx, out);
  return out;
}

base::Status CatalogService::SetModFavorite(const base::Context& ctx,
                                            std::string_view mod_id,
                                            bool favorite) {
  std::string id(base::TrimSpace(mod_id));
  if (id.empty()) return base::Fail(Validation("Mod ID must not be empty"));
  if (favorite) {
    KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, id));
    // The answer may carry another id than the one asked for, and the stored favourite must match
    // the ids in catalog listings, which ListFavoriteMods compares exactly.
    id = std::string(base::TrimSpace(details.id));
    if (id.empty()) {
      return base::Fail(Validation("Catalog returned an empty mod ID"));
    }
  }
  // Entered after the catalog has answered, so that a slow look-up does not keep the gate
  // occupied.
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  return p_.favorites->SetModFavorite(ctx, id, favorite);
}

// ---- the library ----------------------------------------------------------

base::Result<std::vector<DownloadedMod>> CatalogService::ListDownloadedMods(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<DownloadedMod> library, p_.downloads->List(ctx));
  KST_ASSIGN(std::vector<InstanceRef> instances,
             p_.repository->ListInstances(ctx));
  // Turns the records round, from the releases of each instance to the instances of each release:
  // if A and B both hold one release, its key lists A, then B, in the order the instances were
  // listed.
  std::unordered_map<std::string, std::vector<InstalledModInstance>> users;
  for (const InstanceRef& instance : instances) {
    base::Result<std::vector<InstalledMod>> installed =
        p_.repository->ListMods(ctx, instance.id);
    if (!installed) continue;  // that instance shows no installations
    for (const InstalledMod& mod : *installed) {
      std::optional<ModDbRelease> r = ParseModDbSource(mod.source);
      if (!r) continue;
      users[ReleaseKey(r->mod_id, r->release_id)].push_back(
          {instance.id, instance.name, mod.version, mod.enabled});
    }
  }
  for (DownloadedMod& mod : library) {
    if (auto it = users.find(KeyOf(mod)); it != users.end()) {
      mod.installed_instances = it->second;
    }
  }
  std::stable_sort(library.begin(), library.end(),
                   [](const DownloadedMod& a, const DownloadedMod& b) {
                     return a.downloaded_at > b.downloaded_at;
                   });
  return library;
}

base::Result<DownloadedMod> CatalogService::GetDownloadedMod(
    const base::Context& ctx, std::string_view mod_id,
    std::string_view release_id) {
  return p_.downloads->Get(ctx, mod_id, release_id);
}

void CatalogService::BackfillDownloadedModTags(const base::Context& ctx) {
  base::Result<std::vector<DownloadedMod>> library = p_.downloads->List(ctx);
  if (!library) {
    if (!ctx.Err()) {
      base::log::Warn("could not list cached mods for the tag backfill",
                      {{"error", library.error()}});
    }
    return;
  }
  for (const DownloadedMod& release : *library) {
    if (ctx.Err()) return;
    // A tag list that is known but empty counts as filled, so only records without any tag value
    // cost a catalog request.
    if (release.tags.has_value()) continue;
    BackfillTags(ctx, release);
  }
}

void CatalogService::BackfillTags(const base::Context& ctx,
                                  const DownloadedMod& release) {
  // Fetched before the release's mutex is taken, so that other writers of the record do not wait
  // for the catalog.
  base::Result<ModDetails> details = p_.catalog->Get(ctx, release.mod_id);
  if (ctx.Err()) return;  // shut down: nothing is written any more
  if (!details) {
    base::log::Warn("could not fetch catalog tags for a cached mod",
                    {{"modId", release.mod_id}, {"error", details.error()}});
    return;
  }
  std::unique_lock lock = LockRelease(release.mod_id, release.version_id);
  // Fresh, so that whatever was saved since the listing stays.
  base::Result<DownloadedMod> fresh =
      p_.downloads->Get(ctx, release.mod_id, release.version_id);
  // While the catalog was answering, the record may have been removed or given tags by another
  // writer; in both cases there is nothing left to fill.
  if (!fresh || fresh->tags.has_value()) return;
  fresh->tags = details->tags;
  if (base::Status saved = p_.downloads->Save(ctx, *fresh); !saved) {
    base::log::Warn("could not persist backfilled tags of a cached mod",
                    {{"modId", release.mod_id}, {"error", saved.error()}});
  }
}

base::Status CatalogService::SaveUpdateMarks(const base::Context& ctx,
                                             const DownloadedMod& marked) {
  std::unique_lock lock = LockRelease(marked.mod_id, marked.version_id);
  base::Result<DownloadedMod> fresh =
      p_.downloads->Get(ctx, marked.mod_id, marked.version_id);
  if (!fresh) {
    // Removed since the listing: the marks are not worth bringing it back.
    if (errs::CodeOf(fresh.error()) == errs::kModVersionNotFound) {
      return base::Ok();
    }
    return base::Fail(fresh.error());
  }
  // Only the two marks go into the fresh record. Tags the backfill saved after the caller's
  // listing are in it and survive, whereas saving the marked record whole would erase them.
  fresh->latest_version = marked.latest_version;
  fresh->update_available = marked.update_available;
  return p_.downloads->Save(ctx, *fresh);
}

base::Result<std::vector<DownloadedMod>> CatalogService::CheckModUpdates(
    const base::Context& ctx, std::string_view mod_id) {
  {
    // The block ends the admission before the library is listed again, since that listing only
    // reads.
    KST_ASSIGN(mutations::Admission admission,
               mutations::Admission::Enter(p_.gate));
    KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, mod_id));
    KST_ASSIGN(std::vector<DownloadedMod> library, p_.downloads->List(ctx));
    for (DownloadedMod& release : library) {
      if (release.mod_id != details.id) continue;
      release.latest_version = details.latest_version;
      // Cleared first, so that a mark from an earlier check goes away once the release is current.
      // With 1.3.0 as the catalog's latest and nothing newer listed, a 1.2.0 download ends with
      // 1.3.0 and true, a 1.3.0 download with 1.3.0 and false.
      release.update_available = false;
      if (std::optional<ModVersion> upgrade =
              NewestStrictUpgrade(release.downloaded_version, details)) {
        release.latest_version = upgrade->version;
        release.update_available = true;
      }
      KST_TRY(SaveUpdateMarks(ctx, release));
    }
  }
  return ListDownloadedMods(ctx);
}

base::Status CatalogService::RemoveDownloadedMod(const base::Context& ctx,
                                                 std::string_view mod_id,
                                                 std::string_view release_id) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  // Waits for a rewrite of this record to finish. Without the lock, a delete landing between that
  // rewrite's fresh read and its save could be undone by the save.
  std::unique_lock lock = LockRelease(mod_id, release_id);
  KST_TRY(p_.downloads->Delete(ctx, mod_id, release_id));
  // Logged once done, so that a refused identifier is never reported as
  // removed.
  base::log::Info("cached mod removed",
                  {{"modId", mod_id}, {"versionId", release_id}});
  return base::Ok();
}

bool CatalogService::IsDownloading(const DownloadedMod& mod) {
  return p_.tasks != nullptr &&
         p_.tasks->IsDownloading(mod.mod_id, mod.version_id);
}

base::Result<std::vector<std::string>> CatalogService::UsedReleaseKeys(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<InstanceRef> instances,
             p_.repository->ListInstances(ctx));
  std::vector<std::string> keys;
  for (const InstanceRef& instance : instances) {
    // Unlike the library listing, this fails when one instance cannot be read: counting its mods
    // as absent would let the clean-up delete releases it uses.
    KST_ASSIGN(std::vector<InstalledMod> installed,
               p_.repository->ListMods(ctx, instance.id));
    AddReleaseKeys(installed, keys);
  }
  // Callers look keys up by binary search, which needs them sorted.
  std::sort(keys.begin(), keys.end());
  return keys;
}

base::Result<std::vector<DownloadedMod>> CatalogService::UnusedDownloadedMods(
    const base::Context& ctx) {
  // Listed before the records are read: a release that is downloaded and installed in between is
  // then not in the list at all, whereas the other order could find it in the library and call it
  // unused.
  KST_ASSIGN(std::vector<DownloadedMod> library, p_.downloads->List(ctx));
  KST_ASSIGN(std::vector<std::string> used, UsedReleaseKeys(ctx));
  std::vector<DownloadedMod> out;
  for (DownloadedMod& mod : library) {
    if (std::binary_search(used.begin(), used.end(), KeyOf(mod))) continue;
    // A release being downloaded may have no installed record yet, so lack of use alone does not
    // decide.
    if (IsDownloading(mod)) continue;
    out.push_back(std::move(mod));
  }
  return out;
}

namespace {

DownloadedModCleanupResult SizesOf(const std::vector<DownloadedMod>& mods) {
  DownloadedModCleanupResult result;
  for (const DownloadedMod& mod : mods) {
    ++result.removed_count;
    result.freed_bytes += mod.file_size;
  }
  return result;
}

}  // namespace

base::Result<DownloadedModCleanupResult>
CatalogService::PreviewUnusedDownloadedMods(const base::Context& ctx) {
  KST_ASSIGN(std::vector<DownloadedMod> unused, UnusedDownloadedMods(ctx));
  return SizesOf(unused);
}

base::Result<DownloadedModCleanupResult>
CatalogService::RemoveUnusedDownloadedMods(const base::Context& ctx) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(std::vector<DownloadedMod> unused, UnusedDownloadedMods(ctx));
  for (const DownloadedMod& mod : unused) {
    std::unique_lock lock = LockRelease(mod.mod_id, mod.version_id);
    // A failed delete ends the run with its error and without totals; the releases deleted before
    // it stay deleted.
    KST_TRY(p_.downloads->Delete(ctx, mod.mod_id, mod.version_id));
  }
  return SizesOf(unused);
}

base::Status CatalogService::RemoveDownloadedModsIfUnusedLocked(
    const base::Context& ctx, const std::vector<DownloadedMod>& releases) {
  // Returns before reading the records of every instance, which would be wasted work and could
  // fail.
  if (releases.empty()) return base::Ok();
  KST_ASSIGN(std::vector<std::string> used, UsedReleaseKeys(ctx));
  std::set<std::string> handled;
  for (const DownloadedMod& mod : releases) {
    const std::string key = KeyOf(mod);
    // A release given twice is handled once: for a, a, b with b in use, a is deleted on the first
    // pass, its repeat is skipped and b stays.
    if (!handled.insert(key).second) continue;
    if (std::binary_search(used.begin(), used.end(), key)) continue;
    if (IsDownloading(mod)) continue;
    std::unique_lock lock = LockRelease(mod.mod_id, mod.version_id);
    KST_TRY(p_.downloads->Delete(ctx, mod.mod_id, mod.version_id));
  }
  return base::Ok();
}

base::Status CatalogService::CancelModTask(std::string_view task_id) {
  return p_.tasks->Cancel(task_id);
}

}  // namespace kestrune::mods
