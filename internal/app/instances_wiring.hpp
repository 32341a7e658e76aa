// The instances feature: its services and the cover handler.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/ports.hpp"
#include "internal/instances/services.hpp"
#include "internal/launching/registry.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/shell_ports.hpp"
#include "internal/versions/capabilities.hpp"

namespace kestrune::app {

struct InstanceServices {
  instances::QueryService* instance_query = nullptr;
  instances::CreateService* instance_create = nullptr;
  instances::UpdateService* instance_update = nullptr;
  instances::DeleteService* instance_delete = nullptr;
  instances::CloneService* instance_clone = nullptr;
};

struct InstanceCoverServices {
  // Serves the instance covers to the page.
  bridge::AssetHandler* instance_covers = nullptr;
};

// Instance records, their folders, covers, deletion and cloning; after
// the game versions, the credentials and launching, whose registry is the
// instances' lock, and the snapshots, whose safety snapshot precedes a
// change of game version.
void WireInstances(Core& core, Services& services);

// The handler that serves instance covers to the page; after the
// instances.
void WireInstanceCovers(Core& core, Services& services);

// The instance controller, at its place among the controllers.
void BindInstanceController(Core& core, const Services& services,
                            bridge::Dispatcher& controllers);

}  // namespace kestrune::app
