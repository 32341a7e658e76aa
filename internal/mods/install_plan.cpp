// Installing the releases of a download task into its target instances.
#include <filesystem>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/messages.hpp"

namespace kestrune::mods {

// Walks the plan in order and returns with the first root item, so dependencies have to stand
// before it; items behind it are not reached. A dependency that fails ends the walk, and those
// installed before it stay in place.
ModInstallationResult CatalogService::InstallModPlan(
    const base::Context& ctx, const std::vector<ModInstallPlanItem>& plan,
    const InstalledVersions& installed, const InstanceRef& instance) {
  for (const ModInstallPlanItem& item : plan) {
    if (!item.root) {
      // The lookup key is trimmed and lower-cased, " Oak " becoming "oak", so the map has to be
      // keyed the same way.
      auto it = installed.find(
          base::ToLower(base::TrimSpace(item.downloaded.mod_id)));
      if (it != installed.end() &&
          VersionsSatisfyDependencies(it->second, item.requirements)) {
        continue;  // an enabled catalog copy fits already
      }
    }
    ModInstallationResult done =
        InstallDownloadedRelease(ctx, item.downloaded, instance);
    // The root's result is the result of the plan, whether it succeeded or not.
    if (item.root) return done;
    // A dependency that is "Already installed" also has this flag set, so the walk goes on.
    if (!done.installed) {
      done.message = "Could not install dependency " + item.downloaded.name +
                     ": " + done.message;
      return done;
    }
  }
  // Reached when the plan is empty or holds dependencies only.
  return ModInstallationResult{
      instance.id, instance.name, false,
      "The installation plan did not contain the requested mod"};
}

// Copies the file first, then replaces the record, then tidies the library. Each failure returns
// at once with its own message and `installed` still false.
ModInstallationResult CatalogService::InstallDownloadedRelease(
    const base::Context& ctx, const DownloadedMod& release,
    const InstanceRef& instance) {
  ModInstallationResult result{instance.id, instance.name, false, ""};
  base::Result<std::vector<InstalledMod>> listed =
      p_.repository->ListMods(ctx, instance.id);
  if (!listed) {
    result.message = "Could not inspect installed mods";
    return result;
  }
  // The closing colon keeps mod "12" from matching a source such as "moddb:123:4".
  const std::string prefix = "moddb:" + release.mod_id + ":";
  // Points into `listed`, which must stay unchanged as long as this is used below.
  const InstalledMod* earlier = nullptr;
  for (const InstalledMod& mod : *listed) {
    if (mod.source.starts_with(prefix)) {
      earlier = &mod;
      break;
    }
  }
  const std::string source = ModDbSource(release.mod_id, release.version_id);
  // The same release with the same version text needs no copy, no new record and no event.
  if (earlier != nullptr && earlier->source == source &&
      earlier->version == release.downloaded_version) {
    result.installed = true;
    result.message = "Already installed";
    return result;
  }
  // Owns nothing when there is no lister. Unlocking such a lock would throw, hence the owns_lock()
  // check further down.
  std::unique_lock<std::mutex> folders;
  if (p_.lister != nullptr) folders = p_.lister->HoldFolders(instance.id);
  base::Result<InstalledFile> copied = p_.files->InstallOrReplace(
      ctx, release.file_path, instance.directory,
      earlier != nullptr ? earlier->file_path : std::string());
  if (!copied) {
    result.message = FriendlyInstallError(copied.error());
    return result;
  }
  // Deleted only after the copy succeeded, so a failed copy leaves the earlier record standing.
  if (earlier != nullptr && !p_.repository->DeleteMod(ctx, earlier->id)) {
    result.message = "Installed the file but could not update its metadata";
    return result;
  }
  const base::Time now = p_.now();
  // A new record with its own id and both times set to now; from the earlier one only the update
  // policy is carried over, with "ignore" turned into "pinned".
  InstalledMod record{
      .id = p_.new_id(),
      .instance_id = instance.id,
      .name = release.name,
      .version = release.downloaded_version,
      .file_name = std::filesystem::path(copied->path).filename().string(),
      .file_path = copied->path,
      .enabled = true,
      .managed = true,
      .source = source,
      .update_policy = earlier != nullptr
                           ? NormalizeUpdatePolicy(earlier->update_policy)
                           : UpdatePolicy(kUpdateAutomatic),
      .size_bytes = copied->size_bytes,
      .installed_at = now,
      .updated_at = now,
  };
  if (!p_.repository->SaveMod(ctx, record)) {
    result.message = "Installed the file but could not save its metadata";
    return result;
  }
  // File and record agree by now, so the folders need not stay held through the library cleanup.
  if (folders.owns_lock()) folders.unlock();
  if (earlier != nullptr) {
    // Has to follow the save: the cleanup looks for records that name the old release, and this
    // instance's earlier record would otherwise still count as a use. A source that does not
    // parse, such as "local", skips it.
    if (std::optional<ModDbRelease> old = ParseModDbSource(earlier->source)) {
      RemoveSupersededCacheVersion(ctx, old->mod_id, old->release_id, release);
    }
  }
  result.installed = true;
  result.message = "Installed";
  if (p_.events != nullptr) p_.events->Publish("mod:installed", ToJson(record));
  return result;
}

// Leaves the library alone while any instance still names the release, and
// never takes away the release being installed or one a task holds: their
// files are still to be copied.
void CatalogService::RemoveSupersededCacheVersion(
    const base::Context& ctx, std::string_view mod_id,
    std::string_view release_id, const DownloadedMod& installing) {
  // Happens when the source was the same and just the version text differed, so the release was
  // installed again.
  if (mod_id == installing.mod_id && release_id == installing.version_id) {
    return;
  }
  if (p_.tasks != nullptr && p_.tasks->IsDownloading(mod_id, release_id)) {
    return;
  }
  const std::string source = ModDbSource(mod_id, release_id);
  base::Result<std::vector<InstanceRef>> instances =
      p_.repository->ListInstances(ctx);
  // Without the full list nobody can tell that the release is unused, so it is kept. The same
  // holds below for an instance whose mods cannot be listed.
  if (!instances) {
    base::log::Warn("could not check superseded cache version",
                    {{"modId", mod_id},
                     {"versionId", release_id},
                     {"error", instances.error()}});
    return;
  }
  for (const InstanceRef& instance : *instances) {
    base::Result<std::vector<InstalledMod>> installed =
        p_.repository->ListMods(ctx, instance.id);
    if (!installed) {
      base::log::Warn(
          "could not check superseded cache version",
          {{"instance", instance.name}, {"error", installed.error()}});
      return;
    }
    for (const InstalledMod& mod : *installed) {
      if (mod.source == source) return;  // still in use
    }
  }
  base::log::Info("superseded cached mod version removed",
                  {{"modId", mod_id}, {"versionId", release_id}});
  // LinkLocalModFile takes the same lock, so a release is not deleted while it is being entered in
  // the library.
  std::unique_lock lock = LockRelease(mod_id, release_id);
  // A failure is only logged, since the installation itself is already complete.
  if (base::Status deleted = p_.downloads->Delete(ctx, mod_id, release_id);
      !deleted) {
    base::log::Warn("could not delete the superseded cached mod version",
                    {{"modId", mod_id},
                     {"versionId", release_id},
                     {"error", deleted.error()}});
  }
}

}  // namespace kestrune::mods
