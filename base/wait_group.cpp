#include "base/wait_group.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace base {

namespace {

// How long a thread waits for the next task before it ends. Starting a
// thread costs more than a quick task itself (and starts on cold memory),
// while work comes in bursts (a page's calls, a start-up's workers).
constexpr auto kLinger = std::chrono::seconds(10);

}  // namespace

struct WaitGroup::State {
  std::mutex mu;
  std::condition_variable work;     // a task was queued, or the group closed
  std::condition_variable settled;  // counted work or a thread ended
  std::deque<std::move_only_function<void()>> tasks;
  long running = 0;  // counted: queued or running tasks and Add's work
  int threads = 0;
  int idle = 0;  // threads waiting for a task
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
    if (--running == 0) settled.notify_all();
  }

  static void Serve(const std::shared_ptr<State>& self) {
    std::unique_lock lock(self->mu);
    for (;;) {
      if (!self->tasks.empty()) {
        std::move_only_function<void()> task = std::move(self->tasks.front());
        self->tasks.pop_front();
        lock.unlock();
        task();
        // What the task captured goes before it stops counting.
        task = nullptr;
        lock.lock();
        if (--self->running == 0) self->settled.notify_all();
        continue;
      }
      if (self->closed) break;
      ++self->idle;
      const bool woken = self->work.wait_for(lock, kLinger, [&] {
        return !self->tasks.empty() || self->closed;
      });
      --self->idle;
      if (!woken) break;
    }
    --self->threads;
    self->settled.notify_all();
  }
};

WaitGroup::WaitGroup() : state_(std::make_shared<State>()) {}

WaitGroup::~WaitGroup() { Close(); }

bool WaitGroup::Add() { return state_->Add(); }

void WaitGroup::Done() { state_->Done(); }

bool WaitGroup::Go(std::move_only_function<void()> task) {
  if (!task) return false;
  State& state = *state_;
  std::scoped_lock lock(state.mu);
  if (state.closed) return false;
  // Every queued task has a waiting thread of its own, or a new one.
  if (state.tasks.size() >= static_cast<size_t>(state.idle)) {
    try {
      std::thread([state = state_] { State::Serve(state); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++state.threads;
  } else {
    state.work.notify_one();
  }
  state.tasks.push_back(std::move(task));
  ++state.running;
  return true;
}

void WaitGroup::Close() {
  std::unique_lock lock(state_->mu);
  state_->closed = true;
  state_->work.notify_all();
  state_->settled.wait(lock, [this] {
    return state_->running == 0 && state_->threads == 0;
  });
}

}  // namespace base
