/*
 * Builds the game-version services from the bottom up and publishes them for the wiring steps that
 * follow. The long-lived objects are made in `core.keep` and joined by plain pointers and
 * references, so they have to stay there at a fixed address. The version rows, the files adapter
 * and the install runtime are shared between services rather than made once per service. Leftover
 * folders are swept before the first service that installs is built. The download services must
 * already be published, because catalog installs take their downloader from them.
 */
#include "internal/app/versions_wiring.hpp"

#include <set>

#include "base/id.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/app/downloads_wiring.hpp"
#include "internal/platform/dotnet/detector.hpp"
#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/filesystem/disk_space.hpp"
#include "internal/platform/gameversion/installer.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/platform/versionfs/versionfs.hpp"
#include "internal/platform/vintagestory/version_catalog.hpp"
#include "internal/versions/capabilities.hpp"
#include "internal/versions/catalog_install_service.hpp"
#include "internal/versions/rules.hpp"
#include "velquist/versions/catalog.hpp"

namespace kestrune::app {

namespace {

// The library's defaults (a 20-second client, the official addresses)
// unless the options name others.
velquist::versions::Catalog& MakeCatalog(Core& core) {
  velquist::versions::CatalogOptions options;
  if (!core.options.version_download_url.empty()) {
    // Only the host of the option is taken over; the scheme and path are dropped. Text that does
    // not parse leaves the library's default host in place, and start-up goes on.
    if (auto url = base::ParseUrl(core.options.version_download_url)) {
      options.download_host = url->host;
    }
  }
  return core.keep.Make<velquist::versions::Catalog>(
      ServiceOptions(core, core.options.version_catalog_url),
      std::move(options));
}

}  // namespace

// Makes no network call: the library catalog fetches on first use.
namespace {

// Before any install can start, so every staging folder is a leftover.
void SweepVersionLeftovers(platform::sqlite::VersionRows& rows,
                           const platform::versionfs::Filesystem& files) {
  base::Result<std::vector<versions::GameVersion>> listed =
      rows.ListVersions(base::Context::Background());
  if (!listed) {
    // Without the list no folder can be told from a leftover, so nothing is swept. The caller gets
    // no status, which keeps a failed listing from ending the start.
    base::log::Warn("wire: could not sweep the versions folder",
                    {{"error", listed.error()}});
    return;
  }
  std::set<std::string> recorded;
  for (const versions::GameVersion& version : *listed) {
    // The id of every listed row goes in, whatever the version's status: the set is all the sweep
    // has to tell recorded versions from leftovers.
    recorded.insert(version.id);
  }
  files.SweepLeftovers(recorded);
}

}  // namespace

void WireVersions(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::VersionRows>(core.database);
  auto& library = MakeCatalog(core);
  auto& catalog = core.keep.Make<platform::vintagestory::VersionCatalog>(library);
  auto& files = core.keep.Make<platform::versionfs::Filesystem>(core.data_root);
  SweepVersionLeftovers(rows, files);
  auto& archives = core.keep.Make<platform::filesystem::ArchiveInstaller>();
  // Local and catalog installs both take this one runtime, so they go through the same gate and
  // the same operations manager.
  auto& runtime = core.keep.Make<versions::InstallRuntime>(
      versions::InstallRuntime::Ports{
          .filesystem = &files,
          .gate = &core.gate,
          .operations = &core.operations,
          .now = base::Now,
          .new_id = base::NewId,
      });
  // The catalog is handed to this service alone. The two install services have no catalog port and
  // take `query` instead.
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
  // The version rows fill two ports here, the repository and the references.
  auto& removal =
      core.keep.Make<versions::RemovalService>(versions::RemovalService::Ports{
          .repository = &rows,
          .references = &rows,
          .filesystem = &files,
          .gate = &core.gate,
          .events = &core.events,
          .installing =
              [&operations = core.operations](std::string_view id) {
                // Asked at the moment of a removal, not at wiring time. The capture binds to the
                // operations manager rather than to `core`, which is a local of the start-up
                // sequence and is gone by then.
                return operations.KeyActive(versions::OperationKey(id));
              },
      });
  auto& package = core.keep.Make<platform::gameversion::Installer>(
      platform::gameversion::Installer::Ports{
          .archives = &archives,
          .registry = &core.keep.Make<platform::gameversion::NothingRegistered>(),
          .process = &core.keep.Make<platform::gameversion::GroupProcess>(),
      });
  auto& catalog_install = core.keep.Make<versions::CatalogInstallService>(
      versions::CatalogInstallService::Ports{
          .repository = &rows,
          .query = &query,
          .downloader = services.Get<DownloadServices>().downloads,
          .package_installer = &package,
          .disk_space = &core.keep.Make<platform::filesystem::DiskSpace>(),
          .runtime = &runtime,
          .events = &core.events,
          .data_root = core.data_root,
      });
  // `reader` is the same object as the query service inside the capabilities, so read-only users
  // and the full interface work from one source.
  services.Publish(VersionServices{
      .versions = &core.keep.Make<versions::Capabilities>(
          query, local_install, &catalog_install, removal),
      .reader = &query,
      .dotnet = &core.keep.Make<platform::dotnet::Detector>(
          platform::dotnet::NewDetector("linux")),
  });
}

}  // namespace kestrune::app
