#include "internal/app/settings_wiring.hpp"

#include "internal/app/downloads_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/platform/sqlite/setting_rows.hpp"

namespace kestrune::app {

void WireSettings(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::SettingRows>(core.database);
  // A saved DownloadsParallel changes the shared manager's limit at once.
  auto& service = core.keep.Make<settings::Service>(
      rows, core.settings_reader, services.Get<DownloadServices>().downloads);
  auto& data_root = core.keep.Make<settings::DataRootService>(
      settings::DataRootService::Ports{
          .root = &core.keep.Make<DataRootAdapter>(core.data_root_manager),
          .gate = &core.keep.Make<RelocationGateAdapter>(core.gate),
          .checker = services.Get<LaunchingServices>().coordinator,
          .workers = &core.workers,
          .events = &core.events,
          .quitter = &core.windows,
          .now = base::Now,
      });
  services.Publish(
      SettingServices{.settings = &service, .data_root = &data_root});
}

}  // namespace kestrune::app
