// The controllers the page reaches, bound in the page's binding order.
#include "internal/app/wiring.hpp"
#include "internal/transport/bridge/account_controller.hpp"
#include "internal/transport/bridge/app_controller.hpp"
#include "internal/transport/bridge/game_version_controller.hpp"
#include "internal/transport/bridge/operation_controller.hpp"

namespace kestrune::app {

// The dispatcher owns the controllers.
void BindControllers(Core& core, const Services& services,
                     bridge::Dispatcher& controllers) {
  const bridge::Lifecycle& lifecycle = core.workers;
  bridge::AppController::BindTo(controllers,
                                std::make_shared<bridge::AppController>());
  bridge::AccountController::BindTo(controllers,
                                    std::make_shared<bridge::AccountController>(
                                        *services.accounts, lifecycle));
  bridge::GameVersionController::BindTo(
      controllers, std::make_shared<bridge::GameVersionController>(
                       *services.versions, lifecycle));
  bridge::OperationController::BindTo(
      controllers, std::make_shared<bridge::OperationController>(
                       core.operations, lifecycle));
}

}  // namespace kestrune::app
