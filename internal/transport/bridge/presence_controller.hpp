// Discord rich presence from the page: connect now, and switch it on or off.
#pragma once

#include <memory>

#include "base/context.hpp"
#include "internal/presence/controls.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::bridge {

class PresenceController {
 public:
  struct Ports {
    presence::Controls* presence = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit PresenceController(Ports ports) : p_(ports) {}

  void Connect() const;
  void SetEnabled(bool enabled) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const PresenceController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
