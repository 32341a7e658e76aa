#include "internal/transport/bridge/call_runner.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrune::bridge {

namespace {

// How long a thread waits for the next call before it ends. A new thread
// per call costs more than the call itself for the quick ones (and starts
// on cold memory), while a page makes its calls in bursts.
constexpr auto kLinger = std::chrono::seconds(10);

}  // namespace

struct CallRunner::Workers {
  std::mutex mu;
  std::condition_variable work;     // a task was queued, or the runner closed
  std::condition_variable settled;  // a task or a thread ended
  std::deque<std::function<void()>> tasks;
  long accepted = 0;  // queued or running
  int threads = 0;
  int idle = 0;  // threads waiting for a task
  bool closed = false;

  static void Serve(const std::shared_ptr<Workers>& self) {
    std::unique_lock lock(self->mu);
    for (;;) {
      if (!self->tasks.empty()) {
        std::function<void()> task = std::move(self->tasks.front());
        self->tasks.pop_front();
        lock.unlock();
        task();
        // What the task captured goes before it stops counting.
        task = nullptr;
        lock.lock();
        if (--self->accepted == 0) self->settled.notify_all();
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
    // Notified under the lock: Close cannot return, and the runner go away,
    // before the notification is finished.
    self->settled.notify_all();
  }
};

CallRunner::CallRunner(const Dispatcher& dispatcher)
    : dispatcher_(dispatcher), workers_(std::make_shared<Workers>()) {}

bool CallRunner::Submit(Call call, std::function<void(Reply)> done) {
  return Go([this, call = std::move(call), done = std::move(done)] {
    Reply reply = dispatcher_.Dispatch(call);
    if (done) done(std::move(reply));
  });
}

bool CallRunner::Go(std::function<void()> task) {
  if (!task) return false;
  std::scoped_lock lock(workers_->mu);
  if (workers_->closed) return false;
  // Every queued task has a waiting thread of its own, or a new one.
  if (workers_->tasks.size() >= static_cast<size_t>(workers_->idle)) {
    try {
      std::thread([workers = workers_] { Workers::Serve(workers); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++workers_->threads;
  } else {
    workers_->work.notify_one();
  }
  workers_->tasks.push_back(std::move(task));
  ++workers_->accepted;
  return true;
}

void CallRunner::Close() {
  std::unique_lock lock(workers_->mu);
  workers_->closed = true;
  workers_->work.notify_all();
  workers_->settled.wait(lock, [&] {
    return workers_->accepted == 0 && workers_->threads == 0;
  });
}

}  // namespace kestrune::bridge
