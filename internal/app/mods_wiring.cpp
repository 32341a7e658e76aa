// Installed mods: records in step with the instances' mod folders.
#include "internal/app/mods_wiring.hpp"

#include "base/id.hpp"
#include "base/text.hpp"
#include "internal/app/downloads_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"

namespace kestrune::app {

// Only the id a mod file declares is trimmed, so the caller passes mod_id without surrounding
// spaces: a declared " CarryOn " matches "carryon", but an argument with spaces matches nothing.
// The folder is scanned anew on each call, so the answer follows the files as they now lie.
base::Result<bool> EnabledModAdapter::HasEnabledMod(
    const std::string& instance_dir, std::string_view mod_id) {
  KST_ASSIGN(std::vector<mods::DiscoveredMod> found, files_.Scan(instance_dir));
  for (const mods::DiscoveredMod& mod : found) {
    // A mod that is present but disabled counts as absent. The loop goes on past it, since an
    // enabled copy of the same mod may follow.
    if (mod.enabled && base::EqualFold(base::TrimSpace(mod.mod_id), mod_id)) {
      return true;
    }
  }
  return false;
}

std::string DownloadedModsRoot(std::string_view data_root) {
  return std::string(data_root) + "/cache/mods";
}

namespace {

snapshots::DownloadedRelease ReleaseForSnapshots(const mods::DownloadedMod& m) {
  return snapshots::DownloadedRelease{.file_path = m.file_path,
                                      .checksum = m.checksum,
                                      .name = m.name,
                                      .slug = m.slug,
                                      .version = m.downloaded_version,
                                      .file_name = m.file_name};
}

}  // namespace

// The download and version services are read here too, so they must be published before this runs.
// The objects are made in core.keep because the ports hold their addresses and the snapshot
// callbacks hold references that are used long after this function has returned.
void WireMods(Core& core, Services& services) {
  auto& catalog = core.keep.Make<platform::modcatalog::Client>(
      ServiceOptions(core, core.options.mod_database_url));
  auto& downloads = core.keep.Make<platform::modstorage::Store>(
      DownloadedModsRoot(core.data_root));
  auto& rows = core.keep.Make<platform::sqlite::ModRows>(core.database);
  auto& files = core.keep.Make<platform::filesystem::ModFileManager>();
  // Both mod services below take this one registry as their lock, along with the same gate and
  // rows, so a reservation made through one is seen by the other.
  launching::Registry& lock = *services.Get<LaunchingServices>().registry;
  const SnapshotServices& snapshots = services.Get<SnapshotServices>();
  auto& service = core.keep.Make<mods::Service>(mods::Service::Ports{
      .repository = &rows,
      .files = &files,
      .catalog = &catalog,
      .downloads = &downloads,
      .operations = &core.operations,
      .gate = &core.gate,
      .lock = &lock,
      .snapshotter = snapshots.safety,
      .events = &core.events,
      .now = base::Now,
      .new_id = base::NewId,
  });
  // Snapshots list the records brought in step with the folders.
  snapshots.mods->Fill(
      [&service](const base::Context& ctx, std::string_view instance_id) {
        // The snapshots were wired first with an empty slot for this listing; filling it now
        // breaks the circle, as the mod service itself needs their safety snapshot.
        return service.ListMods(ctx, instance_id);
      });
  auto& tasks = core.keep.Make<mods::ModTaskManager>(&core.events);
  // Made after the installed-mod service, which it takes as its lister. The one rows object serves
  // as both its repository and its favorites.
  auto& catalog_service =
      core.keep.Make<mods::CatalogService>(mods::CatalogService::Ports{
          .repository = &rows,
          .catalog = &catalog,
          .favorites = &rows,
          .downloads = &downloads,
          .lister = &service,
          .gate = &core.gate,
          .lock = &lock,
          .events = &core.events,
          .tasks = &tasks,
          .now = base::Now,
          .new_id = base::NewId,
          .files = &files,
          .downloader = services.Get<DownloadServices>().downloads,
          .versions = services.Get<VersionServices>().reader,
          .snapshotter = snapshots.safety,
      });
  // Snapshots read the releases their mods came from, and download again
  // those the library lacks.
  snapshots.catalog->Fill(
      [&catalog_service](const base::Context& ctx, std::string_view mod_id,
                         std::string_view release_id)
          -> base::Result<snapshots::DownloadedRelease> {
        // This first callback only looks the release up; the second one downloads it. In both, a
        // failure goes back to the snapshots unchanged.
        KST_ASSIGN(mods::DownloadedMod release,
                   catalog_service.GetDownloadedMod(ctx, mod_id, release_id));
        return ReleaseForSnapshots(release);
      },
      [&catalog_service](const base::Context& ctx, std::string_view mod_id,
                         std::string_view release_id)
          -> base::Result<snapshots::DownloadedRelease> {
        KST_ASSIGN(mods::DownloadedMod release,
                   catalog_service.DownloadRelease(ctx, mod_id, release_id));
        return ReleaseForSnapshots(release);
      });
  services.Publish(ModServices{.mods = &service,
                               .catalog = &catalog_service,
                               .tasks = &tasks,
                               .downloads = &downloads});
}

}  // namespace kestrune::app
