// ServerRows: the favorite_servers table. Every method runs inside the
// database's locked section; the adapter keeps the database alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/servers/repository.hpp"

namespace kestrune::platform::sqlite {

class ServerRows final : public servers::Repository {
 public:
  explicit ServerRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  base::Result<std::vector<servers::FavoriteServer>> ListFavoriteServers(
      const base::Context& ctx) override;

  base::Result<servers::FavoriteServer> GetFavoriteServer(
      const base::Context& ctx, std::string_view id) override;

  base::Status SaveFavoriteServer(
      const base::Context& ctx, const servers::FavoriteServer& server) override;

  base::Status DeleteFavoriteServer(const base::Context& ctx,
                                    std::string_view id) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
