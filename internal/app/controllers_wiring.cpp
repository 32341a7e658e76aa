// The controllers the page reaches, bound in the page's binding order: each
// numbered place below belongs to one controller, so the controllers reach
// the page in this file's order (the dispatcher keeps each one's methods in
// byte-wise order of their names). Controllers of features not built yet
// keep their place empty.
#include "internal/app/wiring.hpp"
#include "internal/transport/bridge/account_controller.hpp"
#include "internal/transport/bridge/app_controller.hpp"
#include "internal/transport/bridge/game_version_controller.hpp"
#include "internal/transport/bridge/launch_controller.hpp"
#include "internal/transport/bridge/operation_controller.hpp"
#include "internal/transport/bridge/presence_controller.hpp"
#include "internal/transport/bridge/statistics_controller.hpp"

namespace kestrune::app {

// The dispatcher owns the controllers; the keeper owns the ports they use.
void BindControllers(Core& core, const Services& services,
                     bridge::Dispatcher& controllers) {
  const bridge::Lifecycle& lifecycle = core.workers;

  // 1. AppController
  bridge::AppController::BindTo(controllers,
                                std::make_shared<bridge::AppController>());

  // 2. AccountController
  bridge::AccountController::BindTo(controllers,
                                    std::make_shared<bridge::AccountController>(
                                        *services.accounts, lifecycle));

  // 3. GameVersionController
  bridge::GameVersionController::BindTo(
      controllers, std::make_shared<bridge::GameVersionController>(
                       *services.versions, lifecycle));

  // 4. InstanceController
  BindInstanceController(core, services, controllers);

  // 5. ServerController

  // 6. NewsController

  // 7. ModManagerController (with the mods)

  // 8. ModCatalogController (with the mods)

  // 9. InstancePackageController
  BindInstancePackageController(core, services, controllers);

  // 10. LaunchController
  if (services.coordinator != nullptr) {
    auto& launches =
        core.keep.Make<bridge::LaunchServiceOver<launching::Coordinator>>(
            *services.coordinator);
    bridge::LaunchController::BindTo(
        controllers,
        std::make_shared<bridge::LaunchController>(lifecycle, launches));
  }

  // 11. StatisticsController
  if (services.statistics != nullptr) {
    auto& queries =
        core.keep.Make<bridge::StatisticsQueriesOver<statistics::Service>>(
            *services.statistics);
    bridge::StatisticsController::BindTo(
        controllers,
        std::make_shared<bridge::StatisticsController>(lifecycle, queries));
  }

  // 12. OperationController
  bridge::OperationController::BindTo(
      controllers, std::make_shared<bridge::OperationController>(
                       core.operations, lifecycle));

  // 13. SnapshotController (with the snapshots)

  // 14. LastKnownGoodController (with recovery)

  // 15. LogController

  // 16. SettingsController

  // 17. LauncherUpdateController

  // 18. PresenceController
  if (services.presence != nullptr) {
    auto& presence =
        core.keep.Make<bridge::PresenceServiceOver<presence::Service>>(
            *services.presence);
    bridge::PresenceController::BindTo(
        controllers,
        std::make_shared<bridge::PresenceController>(lifecycle, presence));
  }
}

}  // namespace kestrune::app
