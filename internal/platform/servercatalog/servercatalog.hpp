// The public server list as the servers' catalog service reads it: the
// game-services library's list client, whose failures become one retryable
// SERVER_CATALOG_UNAVAILABLE (or the caller's own cancellation).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/servers/service.hpp"
#include "velquist/servers/servers.hpp"

namespace kestrune::platform::servercatalog {

// Every field under the same name, the lists copied.
servers::PublicServer MapPublicServer(const velquist::servers::Server& server);

// Thread-safe: the library client serialises its list requests and caches
// the list for five minutes.
class Client final : public servers::Catalog {
 public:
  explicit Client(std::unique_ptr<velquist::servers::Client> client)
      : client_(std::move(client)) {}

  base::Result<std::vector<servers::PublicServer>> List(
      const base::Context& ctx) override;
  base::Result<servers::PublicServer> Get(const base::Context& ctx,
                                          std::string_view id) override;

 private:
  std::unique_ptr<velquist::servers::Client> client_;
};

}  // namespace kestrune::platform::servercatalog
