// Test kit for controller tests: a lifecycle whose context the test holds,
// and a short way to call a bound method through the dispatcher.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/context.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::bridge::testkit {

// Hands out the context it was given (the background context by default);
// tracked tasks run at once on the caller's thread while `accept_tasks`.
class FakeLifecycle final : public Lifecycle {
 public:
  explicit FakeLifecycle(base::Context ctx = base::Context::Background())
      : ctx_(std::move(ctx)) {}
  base::Context Context() const override { return ctx_; }
  bool Go(Worker task) override {
    if (!accept_tasks || !task) return false;
    task(ctx_);
    return true;
  }

  bool accept_tasks = true;

 private:
  base::Context ctx_;
};

// Dispatches controller.method(args...) the way a transport does.
inline Reply CallBound(const Dispatcher& dispatcher, std::string controller,
                       std::string method, Json args = Json::array()) {
  return dispatcher.Dispatch(
      Call{std::move(controller), std::move(method), std::move(args)});
}

}  // namespace kestrune::bridge::testkit
