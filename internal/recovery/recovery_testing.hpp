// An in-memory recovery::Repository, for tests of the services that record
// or read last known good configurations. It keeps the repository contract
// (repository_testing.hpp); it does not know instances, so it refuses no
// record for an unknown one.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "internal/recovery/repository.hpp"

namespace kestrune::recovery {

class MemoryRepository final : public Repository {
 public:
  base::Result<LastKnownGood> GetLastKnownGood(
      const base::Context&, std::string_view instance_id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(instance_id));
    if (it == rows_.end()) return base::Fail(kErrLastKnownGoodNotFound);
    return it->second;
  }

  base::Status SaveLastKnownGood(const base::Context&,
                                 const LastKnownGood& record) override {
    std::scoped_lock lock(mu_);
    rows_[record.instance_id] = record;
    return base::Ok();
  }

  base::Status DeleteLastKnownGood(const base::Context&,
                                   std::string_view instance_id) override {
    std::scoped_lock lock(mu_);
    rows_.erase(std::string(instance_id));
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::map<std::string, LastKnownGood> rows_;
};

}  // namespace kestrune::recovery
