// One fetch in flight per key, its result shared by every caller that asks
// for the key meanwhile. Each fetch runs on a worker of the group under the
// group's own context: a caller that stops waiting does not stop the fetch,
// but shutting the group down cancels every fetch and joins its worker, so
// that no fetch outlives the object that owns the group.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/future.hpp"

namespace velquist::moddb {

template <typename T>
class FlightGroup {
 public:
  using Fetch = std::function<base::Result<T>(const base::Context&)>;

  FlightGroup() {
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    ctx_ = std::move(ctx);
    cancel_ = std::move(cancel);
  }
  ~FlightGroup() { Shutdown(); }
  FlightGroup(const FlightGroup&) = delete;
  FlightGroup& operator=(const FlightGroup&) = delete;

  // The shared result of the fetch for `key`: the one in flight, or a new
  // one running `fetch`. After Shutdown the result is a cancellation.
  base::Future<T> Do(const std::string& key, Fetch fetch) {
    std::vector<std::jthread> finished;  // joined after the lock is released
    std::scoped_lock lock(mu_);
    TakeFinishedLocked(finished);
    if (closed_) return Failed(ShuttingDown());
    if (auto it = calls_.find(key); it != calls_.end()) return it->second;
    base::Promise<T> promise;
    base::Future<T> future = promise.GetFuture();
    uint64_t id = next_id_++;
    try {
      workers_.emplace(id, std::jthread([this, key, id, promise,
                                         fetch = std::move(fetch)]() mutable {
                         base::Result<T> result = Run(fetch);
                         {
                           std::scoped_lock done(mu_);
                           calls_.erase(key);
                           finished_.push_back(id);
                         }
                         // Only the shared state is touched from here on, never
                         // the group.
                         promise.Set(std::move(result));
                       }));
    } catch (const std::system_error& e) {
      return Failed(base::Error(std::string("start fetch: ") + e.what()));
    }
    calls_.emplace(key, future);
    return future;
  }

  // Cancels every fetch in flight and waits for their workers. Later calls
  // of Do fail at once.
  void Shutdown() {
    std::map<uint64_t, std::jthread> workers;
    {
      std::scoped_lock lock(mu_);
      closed_ = true;
      workers.swap(workers_);
      finished_.clear();
    }
    cancel_();
    workers.clear();  // joins
  }

 private:
  static base::Error ShuttingDown() {
    return base::Wrap(base::kCanceled,
                      "fetch refused: client is shutting down");
  }

  static base::Future<T> Failed(base::Error err) {
    base::Promise<T> promise;
    promise.Set(base::Fail(std::move(err)));
    return promise.GetFuture();
  }

  base::Result<T> Run(Fetch& fetch) {
    try {
      return fetch(ctx_);
    } catch (const std::exception& e) {
      return base::Fail(std::string("fetch failed: ") + e.what());
    } catch (...) {
      return base::Fail("fetch failed");
    }
  }

  void TakeFinishedLocked(std::vector<std::jthread>& out) {
    for (uint64_t id : finished_) {
      auto node = workers_.extract(id);
      if (!node.empty()) out.push_back(std::move(node.mapped()));
    }
    finished_.clear();
  }

  base::Context ctx_;
  base::CancelFunc cancel_;
  std::mutex mu_;
  bool closed_ = false;
  uint64_t next_id_ = 0;
  std::map<std::string, base::Future<T>> calls_;
  std::map<uint64_t, std::jthread> workers_;
  std::vector<uint64_t> finished_;
};

}  // namespace velquist::moddb
