// The servers screen's services: favourite servers over the store and the
// public server list over the game-services library's list client.
#pragma once

#include <memory>

#include "internal/events/publisher.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/platform/servercatalog/servercatalog.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/server_rows.hpp"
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

// Owns what WireServers builds; members are destroyed in reverse order.
struct ServerServices {
  std::unique_ptr<platform::sqlite::ServerRows> rows;
  std::unique_ptr<platform::sqlite::InstanceRows> instances;
  std::unique_ptr<ServersGate> gate;
  std::unique_ptr<servers::Service> favorites;
  std::unique_ptr<platform::servercatalog::Client> catalog_client;
  std::unique_ptr<servers::CatalogService> catalog;
};

// Makes no network call: the list client fetches on first use. The gate
// and the publisher must outlive the result.
std::unique_ptr<ServerServices> WireServers(
    const std::shared_ptr<platform::sqlite::Database>& database,
    mutations::Gate& gate, events::Publisher& events);

}  // namespace kestrune::app
