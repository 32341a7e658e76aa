#include "internal/transport/bridge/call_runner.hpp"

#include <system_error>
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
  try {
    std::thread([this, task = std::move(task)]() mutable {
      task();
      // What the task captured goes before Close can return: nothing of a
      // call outlives the transport that waits for it.
      task = nullptr;
      Done();
    }).detach();
  } catch (const std::system_error&) {
    Done();
    return false;
  }
  return true;
}

void CallRunner::Done() {
  std::scoped_lock lock(mu_);
  if (--running_ == 0) idle_.notify_all();
}

void CallRunner::Close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kestrune::bridge
