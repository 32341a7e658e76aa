#include "base/wait_group.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace base {

struct WaitGroup::State {
  std::mutex mu;
  std::condition_variable idle;
  long running = 0;
  bool closed = false;

  bool Add() {
    std::scoped_lock lock(mu);
    if (closed) return false;
    ++running;
    return true;
  }
  void Done() {
    std::scoped_lock lock(mu);
    // Notified under the lock: the waiter cannot return, and the group go
    // away, before the notification is finished.
    if (--running == 0) idle.notify_all();
  }
};

WaitGroup::WaitGroup() : state_(std::make_shared<State>()) {}

WaitGroup::~WaitGroup() { Close(); }

bool WaitGroup::Add() { return state_->Add(); }

void WaitGroup::Done() { state_->Done(); }

bool WaitGroup::Go(std::move_only_function<void()> task) {
  if (!task || !state_->Add()) return false;
  try {
    std::thread([state = state_, task = std::move(task)]() mutable {
      task();
      task = nullptr;
      state->Done();
    }).detach();
  } catch (const std::system_error&) {
    state_->Done();
    return false;
  }
  return true;
}

void WaitGroup::Close() {
  std::unique_lock lock(state_->mu);
  state_->closed = true;
  state_->idle.wait(lock, [this] { return state_->running == 0; });
}

}  // namespace base
