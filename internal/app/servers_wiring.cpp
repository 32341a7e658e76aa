#include "internal/app/servers_wiring.hpp"

#include "base/id.hpp"
#include "internal/platform/servercatalog/servercatalog.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/server_rows.hpp"

namespace kestrune::app {

// Favourite servers over the store and the public server list over the
// game-services library's list client, which fetches on first use.
void WireServers(Core& core, Services& services) {
  auto& favorites = core.keep.Make<servers::Service>(servers::Service::Ports{
      .repository =
          &core.keep.Make<platform::sqlite::ServerRows>(core.database),
      .instances =
          &core.keep.Make<platform::sqlite::InstanceRows>(core.database),
      .gate = &core.gate,
      .events = &core.events,
      .now = base::Now,
      .new_id = base::NewId,
  });
  // The library's defaults: its own HTTP client, the public list's address
  // and its standard retry policy.
  auto& client = core.keep.Make<platform::servercatalog::Client>(
      std::make_unique<velquist::servers::Client>(
          ServiceOptions(core, core.options.server_list_url)));
  services.Publish(ServerServices{
      .favorite_servers = &favorites,
      .server_catalog = &core.keep.Make<servers::CatalogService>(&client),
  });
}

}  // namespace kestrune::app
