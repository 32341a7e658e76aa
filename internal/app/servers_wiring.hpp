// The servers feature: its services and its adapter of the composition
// root.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/servers/service.hpp"

namespace kestrune::app {

// The mutation gate as the favourite-server service sees it.
class ServersGate final : public servers::MutationGate {
 public:
  explicit ServersGate(mutations::Gate& gate) : gate_(gate) {}
  base::Status Begin() override { return gate_.Begin(); }
  void End() override { gate_.End(); }

 private:
  mutations::Gate& gate_;
};

struct ServerServices {
  servers::Service* favorite_servers = nullptr;
  servers::CatalogService* server_catalog = nullptr;
};

// Favourite servers and the public server list.
void WireServers(Core& core, Services& services);

}  // namespace kestrune::app
