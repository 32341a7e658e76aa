#include "internal/app/data_import_wiring.hpp"

#include "base/id.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/disk_space.hpp"
#include "internal/platform/instancedirectory/migration.hpp"

namespace kestrune::app {

void WireDataImport(Core& core, Services& services) {
  instances::CreateService* creator =
      services.Get<InstanceServices>().instance_create;
  // The mod reconcile joins once the mods services exist; until then the
  // import links nothing and logs nothing about it.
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
          .reconcile = {},
          .now = base::Now,
          .new_id = base::NewId,
          .data_root = core.data_root,
      });
  services.Publish(DataImportServices{.data_import = &data_import});
}

}  // namespace kestrune::app
