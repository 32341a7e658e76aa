// An in-memory store of instances, for tests of the services that read or
// write instance records. It keeps the repository contract
// (repository_testing.hpp); what only the database does on deletion (the
// instance's mods, sessions and recovery record) is not its business.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/instances/repository.hpp"

namespace kestrune::instances {

// One mutex guards one map, and results are copies, so a caller's changes to a returned instance
// reach the store only when it is saved again. The context arguments are ignored: a cancelled
// context does not stop a call.
class MemoryRepository final : public QueryRepository,
                               public CreateRepository,
                               public UpdateRepository,
                               public DeleteRepository,
                               public CloneRepository,
                               public PackageRepository {
 public:
  base::Result<std::vector<Instance>> ListInstances(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    std::vector<Instance> out;
    for (const auto& [id, row] : rows_) out.push_back(row);
    // Latest activity first: an instance never played sorts by its creation time. One created at
    // 50 and never played comes before one created at 10 and last played at 40. Equal times keep
    // the map's order, ascending by id, because the sort is stable.
    std::ranges::stable_sort(out, [](const Instance& a, const Instance& b) {
      return a.last_played_at.value_or(a.created_at) >
             b.last_played_at.value_or(b.created_at);
    });
    return out;
  }

  base::Result<Instance> GetInstance(const base::Context&,
                                     std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    if (it == rows_.end()) return base::Fail(NotFound());
    return it->second;
  }

  base::Status SaveInstance(const base::Context&,
                            const Instance& instance) override {
    std::optional<GameClient> client = ResolveGameClient(instance.game_client);
    if (!client) {
      return base::Fail(errs::New(errs::kValidationError,
                                  "Game client must be Vanilla or Optimum"));
    }
    std::scoped_lock lock(mu_);
    // The instance's own row is excepted, so saving again with an unchanged directory is no
    // conflict.
    if (UsedLocked(instance.directory, instance.id)) {
      return base::Fail(
          errs::New(errs::kInstanceDirectoryConflict,
                    "The directory is already used by another instance"));
    }
    // The copy carries the resolved client, so an empty game_client is stored, and read back, as
    // vanilla.
    Instance stored = instance;
    stored.game_client = *client;
    // try_emplace leaves an existing row as it was, so its pin and creation time can still be read
    // below. An update keeps both, whatever the caller passed; SetInstancePinned is the way to
    // change the pin.
    auto [it, inserted] = rows_.try_emplace(instance.id, stored);
    if (!inserted) {
      stored.is_pinned = it->second.is_pinned;
      stored.created_at = it->second.created_at;
      it->second = std::move(stored);
    }
    return base::Ok();
  }

  base::Result<bool> IsDirectoryUsed(const base::Context&,
                                     std::string_view directory,
                                     std::string_view except_id) override {
    std::scoped_lock lock(mu_);
    return UsedLocked(directory, except_id);
  }

  base::Result<Instance> SetInstancePinned(const base::Context&,
                                           std::string_view id,
                                           bool pinned) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    if (it == rows_.end()) return base::Fail(NotFound());
    it->second.is_pinned = pinned;
    return it->second;
  }

  base::Status DeleteInstance(const base::Context&,
                              std::string_view id) override {
    std::scoped_lock lock(mu_);
    if (rows_.erase(std::string(id)) == 0) return base::Fail(NotFound());
    return base::Ok();
  }

 private:
  static base::Error NotFound() {
    return errs::New(errs::kInstanceNotFound, "Instance not found");
  }

  // Callers must already hold mu_, which is not recursive. Paths are compared as plain text, so
  // two spellings of one folder count as different.
  bool UsedLocked(std::string_view directory,
                  std::string_view except_id) const {
    return std::ranges::any_of(rows_, [&](const auto& entry) {
      return entry.first != except_id && entry.second.directory == directory;
    });
  }

  mutable std::mutex mu_;
  std::map<std::string, Instance, std::less<>> rows_;
};

}  // namespace kestrune::instances
