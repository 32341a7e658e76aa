// In-memory stand-ins for the manager's ports, for tests of the manager and
// of every service that runs operations.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/id.hpp"
#include "base/worker_group.hpp"
#include "internal/errs/errs.hpp"
#include "internal/operations/repository.hpp"

namespace kestrune::operations {

// What the tests' records stand for: a feature's operation type, title key
// and operation key, as a feature package defines its own.
inline constexpr std::string_view kSampleType = "instance_import";
inline constexpr std::string_view kSampleTitleKey =
    "operation_importing_instance";
inline constexpr std::string_view kSampleKey = "instance-import";

// A queued record with a fresh id, created now.
inline Operation NewOperation(std::string type = std::string(kSampleType)) {
  Operation op;
  op.id = base::NewId();
  op.type = std::move(type);
  op.title = "Importing instance";
  op.title_key = std::string(kSampleTitleKey);
  op.status = std::string(kStatusQueued);
  op.created_at = base::Now();
  return op;
}

// Keeps records in memory with the stored rows' rules (created_at kept on
// replace, newest first). `fail_saves` makes SaveOperation fail.
class MemoryRepository final : public Repository {
 public:
  base::Status SaveOperation(const base::Context&,
                             const Operation& operation) override {
    std::scoped_lock lock(mu_);
    if (fail_saves_) return base::Fail("disk full");
    auto it = rows_.find(operation.id);
    if (it == rows_.end()) {
      rows_.emplace(operation.id, operation);
      order_.push_back(operation.id);
    } else {
      base::Time created = it->second.created_at;
      it->second = operation;
      it->second.created_at = created;
    }
    ++saves_;
    return base::Ok();
  }

  base::Result<std::vector<Operation>> ListOperations(const base::Context&,
                                                      int limit) override {
    std::scoped_lock lock(mu_);
    std::vector<Operation> out;
    for (const std::string& id : order_) out.push_back(rows_.at(id));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.created_at > b.created_at;
    });
    if (limit >= 0 && out.size() > static_cast<size_t>(limit)) {
      out.resize(limit);
    }
    return out;
  }

  base::Result<int64_t> ReconcileInterruptedOperations(
      const base::Context&, base::Time now, std::string_view code,
      std::string_view message) override {
    std::scoped_lock lock(mu_);
    int64_t count = 0;
    for (auto& [id, op] : rows_) {
      if (!IsActiveStatus(op.status)) continue;
      op.status = kStatusFailed;
      op.error_code = std::string(code);
      op.error_message = std::string(message);
      op.finished_at = now;
      op.bytes_per_second = 0;
      ++count;
    }
    return count;
  }

  base::Status DeleteFinishedOperation(const base::Context&,
                                       std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    if (it == rows_.end() || !IsFinishedStatus(it->second.status)) {
      return base::Fail(errs::New(errs::kOperationNotFound,
                                  "The finished operation was not found"));
    }
    rows_.erase(it);
    std::erase(order_, std::string(id));
    return base::Ok();
  }

  base::Result<int64_t> ClearFinishedOperations(const base::Context&) override {
    std::scoped_lock lock(mu_);
    int64_t count = 0;
    for (auto it = rows_.begin(); it != rows_.end();) {
      if (IsFinishedStatus(it->second.status)) {
        std::erase(order_, it->first);
        it = rows_.erase(it);
        ++count;
      } else {
        ++it;
      }
    }
    return count;
  }

  void SetFailSaves(bool fail) {
    std::scoped_lock lock(mu_);
    fail_saves_ = fail;
  }
  int Saves() const {
    std::scoped_lock lock(mu_);
    return saves_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Operation> rows_;
  std::vector<std::string> order_;
  bool fail_saves_ = false;
  int saves_ = 0;
};

// Runs each worker on its own thread with `root`; joins them all when
// destroyed. With Hold(true), accepted workers wait until RunHeld, so a
// test can act between Start and the worker's first step. Refuse(true)
// makes Go answer false like a lifecycle that is not running.
class ThreadOwner final : public base::WorkerGroup {
 public:
  explicit ThreadOwner(base::Context root = base::Context::Background())
      : root_(std::move(root)) {}
  ~ThreadOwner() override { JoinAll(); }

  bool Go(base::WorkerFunc fn) override {
    std::scoped_lock lock(mu_);
    if (refuse_ || !fn) return false;
    if (hold_) {
      held_.push_back(std::move(fn));
    } else {
      Spawn(std::move(fn));
    }
    return true;
  }

  void Hold(bool hold) {
    std::scoped_lock lock(mu_);
    hold_ = hold;
  }
  void Refuse(bool refuse) {
    std::scoped_lock lock(mu_);
    refuse_ = refuse;
  }
  // Starts every held worker.
  void RunHeld() {
    std::scoped_lock lock(mu_);
    while (!held_.empty()) {
      Spawn(std::move(held_.front()));
      held_.pop_front();
    }
  }
  // Joins until no worker is left, including workers started meanwhile.
  void JoinAll() {
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::scoped_lock lock(mu_);
        threads.swap(threads_);
      }
      if (threads.empty()) return;
      for (std::thread& t : threads) t.join();
    }
  }

 private:
  void Spawn(base::WorkerFunc fn) {
    threads_.emplace_back([fn = std::move(fn), root = root_] { fn(root); });
  }

  std::mutex mu_;
  base::Context root_;
  bool hold_ = false;
  bool refuse_ = false;
  std::deque<base::WorkerFunc> held_;
  std::vector<std::thread> threads_;
};

}  // namespace kestrune::operations
