/*
 * Builds the instance package service and registers the start-up repair that belongs to it.
 * WirePackages takes the instance, mod and version services already published, wraps the mod ones
 * in adapters and hands everything to one PackageService. The repair and the service share the
 * same rows, files and journal objects, so the repair looks at the very journal that imports use.
 * The repair itself runs later, when the start-up repairs are carried out with the loaded instance
 * library.
 */
#include "internal/app/packages_wiring.hpp"

#include <set>

#include "base/id.hpp"
#include "base/log.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/repairs.hpp"
#include "internal/app/startup.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/instances/repair.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/journal.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/instancedirectory/sweep.hpp"
#include "internal/platform/instancepackage/files.hpp"
#include "internal/platform/instancepackage/store.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"

namespace kestrune::app {

namespace dirs = platform::instancedirectory;

namespace {

// Removes what clones and imports a crash interrupted left behind, then the
// folders no instance owns; a failure is only logged, the rest of the start
// goes on.
void RepairInterruptedCreations(platform::sqlite::InstanceRows& rows,
                                instances::ImportJournal& journal,
                                instances::PackageFiles& files,
                                const std::string& data_root,
                                StartupRepairs::Library& library) {
  const PhaseClock::time_point start = PhaseClock::now();
  // Without the instance list no folder can be matched to an owner, and a sweep with an empty set
  // would treat each instance folder as unowned. Both steps are therefore skipped, and each logs
  // its own warning.
  if (!library) {
    base::log::Warn("wire: could not repair interrupted instance creations",
                    {{"error", library.error()}});
    base::log::Warn("wire: could not sweep the instances folder",
                    {{"error", library.error()}});
    StartupPhase("repair interrupted instance creations", start);
    return;
  }
  // Runs before the owner set is built, so that set reflects the library as the repair leaves it.
  // The removal callback passes the data root and the marker name along with each directory.
  base::Status repaired = instances::RepairInterruptedCreations(
      base::Context::Background(),
      instances::RepairPorts{
          .repository = &rows,
          .journal = &journal,
          .files = &files,
          .remove_directory =
              [data_root](const std::string& dir) {
                return dirs::SafeRemoveAll(dir, data_root, dirs::kMarkerName);
              },
          .instances_dir = data_root + "/instances",
          .marker_name = std::string(dirs::kMarkerName),
      },
      *library);
  if (!repaired) {
    base::log::Warn("wire: could not repair interrupted instance creations",
                    {{"error", repaired.error()}});
  }
  // Holds the directory values exactly as the library stores them; a folder whose instance is
  // missing from this set counts as unowned in the sweep below.
  std::set<std::string> owned;
  for (const instances::Instance& instance : *library) {
    owned.insert(instance.directory);
  }
  dirs::SweepInstanceFolders(data_root + "/instances", data_root, owned,
                             dirs::kMarkerName);
  StartupPhase("repair interrupted instance creations", start);
}

}  // namespace

// Inspection checks catalog mods against the mod catalog; the import
// downloads them into the new instance.
void WirePackages(Core& core, Services& services) {
  // The instance, mod and version services must be published before this function runs, because
  // they are fetched and dereferenced here without a check.
  instances::CreateService* creator =
      services.Get<InstanceServices>().instance_create;
  const ModServices& mod_services = services.Get<ModServices>();
  mods::CatalogService& catalog = *mod_services.catalog;
  // A local copy that ends with this function, which is why the closures below capture it by
  // value. The rows, files and journal are made through core.keep instead, so references and
  // pointers to them can outlast the call.
  std::string data_root = core.data_root;
  auto& rows = core.keep.Make<platform::sqlite::InstanceRows>(core.database);
  auto& files = core.keep.Make<platform::instancepackage::Files>();
  auto& journal =
      core.keep.Make<dirs::ImportJournalFiles>(data_root + "/instances");
  core.repairs.Add(
      [&rows, &journal, &files, data_root](StartupRepairs::Library& library) {
        RepairInterruptedCreations(rows, journal, files, data_root, library);
        // Reports success whatever happened inside: failures were already logged, and a broken
        // repair must not count as a failed start-up step.
        return base::Ok();
      });
  platform::instancepackage::ExportJournal exports(data_root +
                                                   "/cache/package-exports");
  // Runs at once during wiring, before the store that takes this journal is built, so leftovers
  // are cleared before the service can begin a new export.
  exports.SweepLeftovers();
  auto& packages = core.keep.Make<instances::PackageService>(
      instances::PackageService::Ports{
          .repository = &rows,
          .creator =
              [creator](const base::Context& ctx,
                        instances::CreateInput input) {
                // The input is taken by value and moved on, so the create service receives it
                // without a second copy.
                return creator->Create(ctx, std::move(input));
              },
          .versions = services.Get<VersionServices>().versions,
          .mods = &core.keep.Make<platform::sqlite::ModRows>(core.database),
          .catalog = &core.keep.Make<PackageCatalogAdapter>(catalog),
          .downloads = &core.keep.Make<PackageDownloadedAdapter>(catalog),
          .installer = &core.keep.Make<PackageCatalogModInstaller>(
              *mod_services.mods, catalog),
          .identity = &core.keep.Make<mods::Identity>(),
          .io = &core.keep.Make<platform::instancepackage::Store>(
              platform::filesystem::SanitizeClientSettings, exports),
          .files = &files,
          .journal = &journal,
          .gate = &core.gate,
          .operations = &core.operations,
          .remove =
              [data_root](const std::string& dir) {
                return dirs::SafeRemoveAll(dir, data_root, dirs::kMarkerName);
              },
          .now = base::Now,
          .new_id = base::NewId,
      });
  // Only a pointer is published; the service itself stays owned by core.keep.
  services.Publish(PackageServices{.packages = &packages});
}

}  // namespace kestrune::app
