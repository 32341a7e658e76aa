#include "internal/app/servers_wiring.hpp"

#include "base/id.hpp"

namespace kestrune::app {

std::unique_ptr<ServerServices> WireServers(
    const std::shared_ptr<platform::sqlite::Database>& database,
    mutations::Gate& gate, events::Publisher& events) {
  auto wired = std::make_unique<ServerServices>();
  wired->rows = std::make_unique<platform::sqlite::ServerRows>(database);
  wired->instances = std::make_unique<platform::sqlite::InstanceRows>(database);
  wired->gate = std::make_unique<ServersGate>(gate);
  wired->favorites = std::make_unique<servers::Service>(servers::Service::Ports{
      .repository = wired->rows.get(),
      .instances = wired->instances.get(),
      .gate = wired->gate.get(),
      .events = &events,
      .now = base::Now,
      .new_id = base::NewId,
  });
  // The library's defaults: its own HTTP client, the public list's address
  // and its standard retry policy.
  wired->catalog_client = std::make_unique<platform::servercatalog::Client>(
      std::make_unique<velquist::servers::Client>(std::nullopt));
  wired->catalog =
      std::make_unique<servers::CatalogService>(wired->catalog_client.get());
  return wired;
}

}  // namespace kestrune::app
