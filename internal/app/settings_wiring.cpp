// The settings feature: the settings service over its rows, and the
// data-folder move with its guards.
#include "internal/app/wiring.hpp"
#include "internal/platform/sqlite/setting_rows.hpp"

namespace kestrune::app {

void WireSettings(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::SettingRows>(core.database);
  // A saved DownloadsParallel changes the shared manager's limit at once.
  services.settings = &core.keep.Make<settings::Service>(
      rows, core.settings_reader, services.downloads);
  services.data_root = &core.keep.Make<settings::DataRootService>(
      settings::DataRootService::Ports{
          .root = &core.keep.Make<DataRootAdapter>(core.data_root_manager),
          .gate = &core.keep.Make<RelocationGateAdapter>(core.gate),
          .checker = services.coordinator,
          .workers = &core.workers,
          .events = &core.events,
          .quitter = &core.windows,
          .now = base::Now,
      });
}

}  // namespace kestrune::app
