// The services the features build, for the features wired after them and
// for the controllers. Each wiring function fills its own members; the
// objects belong to the container's keeper.
#pragma once

#include "internal/accounts/service.hpp"
#include "internal/app/accounts_wiring.hpp"
#include "internal/launching/coordinator.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/instances/migration.hpp"
#include "internal/instances/services.hpp"
#include "internal/launching/process.hpp"
#include "internal/launching/registry.hpp"
#include "internal/news/service.hpp"
#include "internal/optimum/service.hpp"
#include "internal/platform/dotnet/detector.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "internal/platform/credentials/store.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "internal/presence/service.hpp"
#include "internal/servers/service.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/settings/service.hpp"
#include "internal/statistics/service.hpp"
#include "internal/transport/bridge/shell_ports.hpp"
#include "internal/updates/service.hpp"
#include "internal/transport/bridge/dialogs.hpp"
#include "internal/transport/bridge/opener.hpp"
#include "internal/versions/capabilities.hpp"

namespace kestrune::app {

struct Services {
  // Where controllers open folders, outside addresses and file dialogs.
  bridge::Opener* opener = nullptr;
  bridge::Dialogs* dialogs = nullptr;
  platform::downloader::Manager* downloads = nullptr;
  versions::Capabilities* versions = nullptr;
  const platform::dotnet::Detector* dotnet = nullptr;
  presence::Service* presence = nullptr;
  platform::sqlite::AccountRows* account_rows = nullptr;
  // The one credential store: the accounts service's secrets and journal
  // and the start-up repair share it, so one lock orders every journal
  // write.
  platform::credentials::Store* credentials = nullptr;
  accounts::Service* accounts = nullptr;
  // Filled by the launch wiring with the coordinator's clean-up.
  AccountCleanupCell* account_cleanup = nullptr;
  servers::Service* favorite_servers = nullptr;
  servers::CatalogService* server_catalog = nullptr;
  news::Service* news = nullptr;
  settings::Service* settings = nullptr;
  settings::DataRootService* data_root = nullptr;
  statistics::Service* statistics = nullptr;
  // The launcher's one instance lock, and the games it started.
  launching::Registry* registry = nullptr;
  launching::ProcessLauncher* process_launcher = nullptr;
  optimum::Service* optimum = nullptr;
  launching::Coordinator* coordinator = nullptr;
  instances::QueryService* instance_query = nullptr;
  instances::CreateService* instance_create = nullptr;
  instances::UpdateService* instance_update = nullptr;
  instances::DeleteService* instance_delete = nullptr;
  instances::CloneService* instance_clone = nullptr;
  instances::PackageService* packages = nullptr;
  instances::MigrationService* data_import = nullptr;
  // Serves the instance covers to the page.
  bridge::AssetHandler* instance_covers = nullptr;
  updates::Service* updates = nullptr;
  // The self-update's own download manager (one download at a time).
  platform::downloader::Manager* update_downloads = nullptr;
};

}  // namespace kestrune::app
