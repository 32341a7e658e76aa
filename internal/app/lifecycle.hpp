// Owns the application's root cancellation token and the group of tracked
// background workers. Every long-running worker starts through Go, so that
// Shutdown can cancel them all and wait for each to return.
#pragma once

#include <functional>
#include <mutex>

#include "base/context.hpp"
#include "base/wait_group.hpp"

namespace kestrune::app {

class Lifecycle {
 public:
  using Worker = std::move_only_function<void(const base::Context&)>;

  Lifecycle();
  // Shuts down, so that no worker outlives the lifecycle.
  ~Lifecycle();
  Lifecycle(const Lifecycle&) = delete;
  Lifecycle& operator=(const Lifecycle&) = delete;

  // Derives the root token from `parent`. Does nothing when already started
  // or once Shutdown has begun.
  void Startup(const base::Context& parent = base::Context::Background());

  // The root token: the never-cancelled background token before Startup,
  // the cancelled root token after Shutdown.
  base::Context Context() const;

  // Runs `worker` on a new thread with the root token. False, and nothing
  // runs, for an empty worker, before Startup and once Shutdown has begun.
  bool Go(Worker worker);

  // Refuses new workers from now on, cancels the root token and waits until
  // every accepted worker has returned. Must not be called from a worker.
  void Shutdown();

 private:
  mutable std::mutex mu_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  bool stopping_ = false;
  base::WaitGroup workers_;
};

}  // namespace kestrune::app
