// The server pages' controller: the user's favourite servers and the
// public server list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/servers/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::bridge {

struct SaveFavoriteServerRequest {
  std::string id;  // empty for a new favourite
  std::string name;
  std::string address;
  std::string instance_id;  // empty: none
};

base::Status FromJson(const Json& value, SaveFavoriteServerRequest& out);

// `instanceId` is left out when none; the times stay in the backend.
struct FavoriteServerDTO {
  servers::FavoriteServer server;
};
// `languages` and `mods` are null, not empty, when the entry has none;
// the password flag is `accessRestricted`.
struct PublicServerDTO {
  servers::PublicServer server;
};

Json ToJson(const FavoriteServerDTO& dto);
Json ToJson(const PublicServerDTO& dto);

// Holds no state; the services and the lifecycle must outlive it.
class ServerController {
 public:
  struct Ports {
    servers::Service* favorites = nullptr;
    servers::CatalogService* catalog = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit ServerController(Ports ports) : p_(ports) {}

  base::Status DeleteFavoriteServer(std::string id) const;
  base::Result<PublicServerDTO> GetPublicServer(std::string id) const;
  base::Result<std::vector<FavoriteServerDTO>> ListFavoriteServers()
      const;
  base::Result<std::vector<PublicServerDTO>> ListPublicServers() const;
  base::Result<FavoriteServerDTO> SaveFavoriteServer(
      SaveFavoriteServerRequest request) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const ServerController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
