// The favourite-server service's storage port.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/servers/favorite_server.hpp"

namespace kestrune::servers {

class Repository {
 public:
  virtual ~Repository();
  // The most recently changed first.
  virtual base::Result<std::vector<FavoriteServer>> ListFavoriteServers(
      const base::Context& ctx) = 0;
  // SERVER_NOT_FOUND when there is no such server.
  virtual base::Result<FavoriteServer> GetFavoriteServer(
      const base::Context& ctx, std::string_view id) = 0;
  // An upsert that keeps the creation time.
  virtual base::Status SaveFavoriteServer(const base::Context& ctx,
                                          const FavoriteServer& server) = 0;
  virtual base::Status DeleteFavoriteServer(const base::Context& ctx,
                                            std::string_view id) = 0;
};

}  // namespace kestrune::servers
