#include "internal/transport/bridge/app_controller.hpp"

#include "internal/buildinfo/version.hpp"

namespace kestrune::bridge {

Json ToJson(const AppInfoDto& info) {
  return Record()
      .Set("name", info.name)
      .Set("shortName", info.short_name)
      .Set("version", info.version)
      .Set("unofficial", info.unofficial)
      .Build();
}

AppInfoDto AppController::AppInfo() const {
  return AppInfoDto{
      .name = "Kestrune Launcher",
      .short_name = "Kestrune",
      .version = buildinfo::Version(),
      .unofficial = true,
  };
}

void AppController::BindTo(Dispatcher& dispatcher,
                           std::shared_ptr<const AppController> controller) {
  dispatcher.Bind("AppController")
      .Method("AppInfo", std::move(controller), &AppController::AppInfo);
}

}  // namespace kestrune::bridge
