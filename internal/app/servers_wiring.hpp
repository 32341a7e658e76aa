// The servers feature: its services.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/servers/service.hpp"

namespace kestrune::app {

struct ServerServices {
  servers::Service* favorite_servers = nullptr;
  servers::CatalogService* server_catalog = nullptr;
};

// Favourite servers and the public server list.
void WireServers(Core& core, Services& services);

}  // namespace kestrune::app
