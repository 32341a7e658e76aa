#include "internal/app/packages_wiring.hpp"

#include "base/id.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/instancepackage/files.hpp"
#include "internal/platform/instancepackage/store.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"

namespace kestrune::app {

namespace dirs = platform::instancedirectory;

// Inspection checks catalog mods against the mod catalog; the import
// passes them over with a warning.
void WirePackages(Core& core, Services& services) {
  instances::CreateService* creator =
      services.Get<InstanceServices>().instance_create;
  mods::CatalogService& catalog = *services.Get<ModServices>().catalog;
  std::string data_root = core.data_root;
  auto& packages = core.keep.Make<instances::PackageService>(
      instances::PackageService::Ports{
          .repository =
              &core.keep.Make<platform::sqlite::InstanceRows>(core.database),
          .creator =
              [creator](const base::Context& ctx,
                        instances::CreateInput input) {
                return creator->Create(ctx, std::move(input));
              },
          .versions = services.Get<VersionServices>().versions,
          .mods = &core.keep.Make<platform::sqlite::ModRows>(core.database),
          .catalog = &core.keep.Make<PackageCatalogAdapter>(catalog),
          .downloads = &core.keep.Make<PackageDownloadedAdapter>(catalog),
          .io = &core.keep.Make<platform::instancepackage::Store>(
              platform::filesystem::SanitizeClientSettings),
          .files = &core.keep.Make<platform::instancepackage::Files>(),
          .gate = &core.gate,
          .operations = &core.operations,
          .remove =
              [data_root](const std::string& dir) {
                return dirs::SafeRemoveAll(dir, data_root, dirs::kMarkerName);
              },
          .now = base::Now,
          .new_id = base::NewId,
      });
  services.Publish(PackageServices{.packages = &packages});
}

}  // namespace kestrune::app
