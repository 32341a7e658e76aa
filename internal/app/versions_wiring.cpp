#include "internal/app/versions_wiring.hpp"

#include "base/id.hpp"
#include "base/text.hpp"
#include "internal/app/wiring.hpp"
#include "internal/platform/dotnet/detector.hpp"
#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/platform/versionfs/versionfs.hpp"
#include "internal/platform/vintagestory/version_catalog.hpp"
#include "internal/versions/capabilities.hpp"
#include "velquist/versions/catalog.hpp"

namespace kestrune::app {

// Makes no network call: the library catalog (its own HTTP client, the
// official address, the standard retry policy) fetches on first use.
void WireVersions(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::VersionRows>(core.database);
  auto& library = core.keep.Make<velquist::versions::Catalog>();
  auto& catalog = core.keep.Make<platform::vintagestory::VersionCatalog>(library);
  auto& files = core.keep.Make<platform::versionfs::Filesystem>(core.data_root);
  auto& archives = core.keep.Make<platform::filesystem::ArchiveInstaller>();
  auto& gate = core.keep.Make<VersionsGate>(core.gate);
  auto& runtime = core.keep.Make<versions::InstallRuntime>(
      versions::InstallRuntime::Ports{
          .filesystem = &files,
          .gate = &gate,
          .operations = &core.operations,
          .now = base::Now,
          .new_id = base::NewId,
      });
  auto& query = core.keep.Make<versions::QueryService>(
      versions::QueryService::Ports{
          .repository = &rows,
          .catalog = &catalog,
          .local_installer = &archives,
          .filesystem = &files,
          .now = base::Now,
      });
  auto& local_install = core.keep.Make<versions::LocalInstallService>(
      versions::LocalInstallService::Ports{
          .repository = &rows,
          .query = &query,
          .local_installer = &archives,
          .runtime = &runtime,
          .platform = velquist::versions::kBuildPlatform,
          .architecture = velquist::versions::kBuildArchitecture,
      });
  auto& removal = core.keep.Make<versions::RemovalService>(
      versions::RemovalService::Ports{
          .repository = &rows,
          .references = &rows,
          .filesystem = &files,
          .gate = &gate,
          .events = &core.events,
      });
  services.versions = &core.keep.Make<versions::Capabilities>(
      query, local_install, /*catalog_install=*/nullptr, removal);
  services.dotnet = &core.keep.Make<platform::dotnet::Detector>(
      platform::dotnet::NewDetector("linux"));
}

}  // namespace kestrune::app
