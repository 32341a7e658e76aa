#include "internal/app/lifecycle.hpp"

#include <system_error>
#include <thread>

namespace kestrune::app {

Lifecycle::Lifecycle() : workers_(std::make_shared<WaitGroup>()) {}

Lifecycle::~Lifecycle() { Shutdown(); }

void Lifecycle::Startup(const base::Context& parent) {
  std::scoped_lock lock(mu_);
  if (cancel_ || stopping_) return;
  auto [ctx, cancel] = base::Context::WithCancel(parent);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
}

base::Context Lifecycle::Context() const {
  std::scoped_lock lock(mu_);
  return ctx_;
}

bool Lifecycle::Go(Worker worker) {
  if (!worker) return false;
  base::Context ctx;
  {
    std::scoped_lock lock(mu_);
    if (!cancel_ || stopping_) return false;
    ctx = ctx_;
    // Counted under the lock: a worker accepted before Shutdown set
    // `stopping_` is always awaited, and none is accepted after.
    std::scoped_lock count(workers_->mu);
    ++workers_->running;
  }
  auto finished = [group = workers_] {
    std::scoped_lock lock(group->mu);
    if (--group->running == 0) group->done.notify_all();
  };
  try {
    // Detached: the wait group, not a join, tells Shutdown when it ended,
    // and a finished worker leaves no thread behind while the app runs.
    std::jthread([worker = std::move(worker), ctx = std::move(ctx),
                  finished]() mutable {
      worker(ctx);
      worker = nullptr;  // release what it captured before counting down
      finished();
    }).detach();
  } catch (const std::system_error&) {
    finished();
    return false;
  }
  return true;
}

void Lifecycle::Shutdown() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
    if (cancel_) cancel_();
  }
  std::unique_lock lock(workers_->mu);
  workers_->done.wait(lock, [&] { return workers_->running == 0; });
}

}  // namespace kestrune::app
