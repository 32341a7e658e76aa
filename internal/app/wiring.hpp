// One wiring function per feature, declared in that feature's
// <feature>_wiring.hpp beside the record of what it builds: it builds the
// feature's adapters and services from the core and the services wired
// before it, keeps them in core.keep and publishes its record in
// `services`. Start-up calls them in dependency order (wire.cpp);
// BindControllers binds the page's controllers in their binding order last.
// A new feature thus adds its own wiring files, its call at its place in
// wire.cpp and, with a controller, that controller at its numbered place in
// controllers_wiring.cpp; no shared header changes.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::app {

// Every controller the page reaches, in binding order.
void BindControllers(Core& core, const Services& services,
                     bridge::Dispatcher& controllers);

}  // namespace kestrune::app
