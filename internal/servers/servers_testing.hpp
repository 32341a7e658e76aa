// In-memory stand-ins for the favourite-server service's ports. The
// repository keeps the stored rows' contract (repository_testing.hpp):
// newest save first, the creation time kept on change, SERVER_NOT_FOUND for
// unknown ids; it does not know instances, so it refuses none.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/servers/repository.hpp"
#include "internal/servers/service.hpp"

namespace kestrune::servers {

class MemoryRepository final : public Repository {
 public:
  base::Result<std::vector<FavoriteServer>> ListFavoriteServers(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    std::vector<FavoriteServer> out;
    for (const auto& [id, row] : rows_) out.push_back(row);
    std::ranges::stable_sort(out, [](const auto& a, const auto& b) {
      return a.updated_at > b.updated_at;
    });
    return out;
  }
  base::Result<FavoriteServer> GetFavoriteServer(const base::Context&,
                                                 std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    if (it == rows_.end()) return base::Fail(NotFound());
    return it->second;
  }
  base::Status SaveFavoriteServer(const base::Context&,
                                  const FavoriteServer& server) override {
    std::scoped_lock lock(mu_);
    auto [it, inserted] = rows_.try_emplace(server.id, server);
    if (!inserted) {
      const base::Time created = it->second.created_at;
      it->second = server;
      it->second.created_at = created;
    }
    return base::Ok();
  }
  base::Status DeleteFavoriteServer(const base::Context&,
                                    std::string_view id) override {
    std::scoped_lock lock(mu_);
    if (rows_.erase(std::string(id)) == 0) return base::Fail(NotFound());
    return base::Ok();
  }

 private:
  static base::Error NotFound() {
    return errs::New(errs::kServerNotFound, "Favorite server not found");
  }

  std::mutex mu_;
  std::map<std::string, FavoriteServer> rows_;
};

}  // namespace kestrune::servers
