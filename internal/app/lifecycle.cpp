#include "internal/app/lifecycle.hpp"

#include <utility>

namespace kestrune::app {

Lifecycle::Lifecycle() = default;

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
  }
  // A Shutdown that began since is either still waiting for this worker or
  // has closed the group, which then refuses it.
  return workers_.Go([worker = std::move(worker),
                      ctx = std::move(ctx)]() mutable { worker(ctx); });
}

void Lifecycle::Shutdown() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
    if (cancel_) cancel_();
  }
  workers_.Close();
}

}  // namespace kestrune::app
