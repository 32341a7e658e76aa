#include "internal/transport/bridge/call_runner.hpp"

#include <thread>
#include <utility>

namespace kestrune::bridge {

bool CallRunner::Submit(Call call, std::function<void(Reply)> done) {
  return Go([this, call = std::move(call), done = std::move(done)] {
    Reply reply = dispatcher_.Dispatch(call);
    if (done) done(std::move(reply));
  });
}

bool CallRunner::Go(std::function<void()> task) {
  {
    std::scoped_lock lock(mu_);
    if (closed_) return false;
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::scoped_lock lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
  return true;
}

void CallRunner::Close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kestrune::bridge
