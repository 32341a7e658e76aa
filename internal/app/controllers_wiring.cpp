// The controllers the page reaches, bound in the page's binding order.
#include "internal/app/wiring.hpp"
#include "internal/transport/bridge/app_controller.hpp"

namespace kestrune::app {

// The dispatcher owns the controllers.
void BindControllers(Core& /*core*/, const Services& /*services*/,
                     bridge::Dispatcher& controllers) {
  bridge::AppController::BindTo(controllers,
                                std::make_shared<bridge::AppController>());
}

}  // namespace kestrune::app
