/*
 * Builds the service that imports a game data folder and hands it what it needs from other
 * features as callbacks. The instance creator and the mod services are taken from `services`, so
 * both must have been published before WireDataImport runs. One callback passes the import's
 * prepare function on to the creator. The other scans the new instance's mods and links them to
 * the catalog; its failures come back as warning texts, not as errors.
 */
#include "internal/app/data_import_wiring.hpp"

#include "base/id.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/mods/partial.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/disk_space.hpp"
#include "internal/platform/instancedirectory/migration.hpp"

namespace kestrune::app {

std::vector<std::string> ReconcileImportedMods(const base::Context& ctx,
                                               mods::Service& mods,
                                               mods::CatalogService& catalog,
                                               std::string_view instance_id) {
  // Called for the scan alone; the list it returns is dropped. When the scan fails, linking is not
  // attempted.
  if (!mods.ListMods(ctx, instance_id)) {
    return {"Imported mods remain local because they could not be scanned"};
  }
  mods::Partial<mods::LinkLocalModsResult> linked =
      catalog.LinkLocalMods(ctx, instance_id);
  if (!linked) {
    return {"Imported mods remain local because catalog linking failed"};
  }
  // Starts with one copy of the text per failed mod, then appends one per unmatched mod: 2 failed
  // and 3 unmatched give five warnings, the two failures first.
  std::vector<std::string> warnings(
      linked.value.failed.size(),
      "An imported mod could not be linked to the catalog");
  warnings.insert(
      warnings.end(), linked.value.not_matched.size(),
      "An imported mod was not found in the catalog and remains local");
  return warnings;
}

void WireDataImport(Core& core, Services& services) {
  instances::CreateService* creator =
      services.Get<InstanceServices>().instance_create;
  // The reconcile callback captures a copy of this struct although the variable is a reference, so
  // it does not depend on the entry in `services`. The mod services themselves must still outlive
  // the import.
  const ModServices& mods = services.Get<ModServices>();
  auto& data_import = core.keep.Make<instances::MigrationService>(
      instances::MigrationService::Ports{
          .storage =
              &core.keep.Make<platform::instancedirectory::MigrationStorage>(
                  platform::filesystem::SanitizeClientSettings),
          .disk_space =
              &core.keep.Make<platform::filesystem::ImportDiskSpace>(),
          .creator =
              [creator](const base::Context& ctx, instances::CreateInput input,
                        const instances::PrepareFunc& prepare) {
                return creator->CreatePrepared(ctx, std::move(input), prepare);
              },
          .operations = &core.operations,
          .reconcile =
              [mods](const base::Context& ctx, std::string_view instance_id) {
                return ReconcileImportedMods(ctx, *mods.mods, *mods.catalog,
                                             instance_id);
              },
          .now = base::Now,
          .new_id = base::NewId,
          .data_root = core.data_root,
      });
  services.Publish(DataImportServices{.data_import = &data_import});
}

}  // namespace kestrune::app
