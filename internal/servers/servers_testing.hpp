// In-memory stand-ins for the favourite-server service's ports, with the
// stored rows' rules: newest save first, the creation time kept on change,
// SERVER_NOT_FOUND and INSTANCE_NOT_FOUND for unknown ids.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/mutations/gate.hpp"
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

// Knows the instances named at construction.
class MemoryInstances final : public instances::InstanceGetter {
 public:
  explicit MemoryInstances(std::set<std::string> ids) : ids_(std::move(ids)) {}
  base::Result<instances::Instance> GetInstance(const base::Context&,
                                                std::string_view id) override {
    if (!ids_.contains(std::string(id))) {
      return base::Fail(
          errs::New(errs::kInstanceNotFound, "Instance not found"));
    }
    instances::Instance found;
    found.id = id;
    return found;
  }

 private:
  std::set<std::string> ids_;
};

// The mutation gate itself behind the service's port.
class GatePort final : public MutationGate {
 public:
  explicit GatePort(mutations::Gate& gate) : gate_(gate) {}
  base::Status Begin() override { return gate_.Begin(); }
  void End() override { gate_.End(); }

 private:
  mutations::Gate& gate_;
};

}  // namespace kestrune::servers
