/*
 * Passes the page's two presence calls to the presence controls under the lifecycle's context;
 * both return nothing, so the page gets no error back from them.
 */
#include "internal/transport/bridge/presence_controller.hpp"

namespace kestrune::bridge {

void PresenceController::Connect() const { p_.presence->Connect(Context()); }

void PresenceController::SetEnabled(bool enabled) const {
  p_.presence->SetEnabled(Context(), enabled);
}

void PresenceController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const PresenceController> controller) {
  dispatcher.Bind("PresenceController")
      .Method("Connect", controller, &PresenceController::Connect)
      .Method("SetEnabled", controller, &PresenceController::SetEnabled);
}

}  // namespace kestrune::bridge
