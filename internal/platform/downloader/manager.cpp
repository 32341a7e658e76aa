#include "internal/platform/downloader/manager.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/future.hpp"

namespace kestrune::platform::downloader {

namespace {

// Reports the caller has not yet taken from the task's own queue.
constexpr size_t kRelayedReports = 64;

}  // namespace

struct Manager::Task {
  downloads::Request request;
  // Whether the caller wants progress. The transfer reports into the
  // task's own queue, which outlives the caller: a caller whose context
  // ends returns while the transfer still runs, and its queue goes with it.
  // The caller passes the reports on while it waits.
  bool reports = false;
  // Closed once the worker is done.
  downloads::ProgressQueue relayed{kRelayedReports};
  // The caller's context, also cancelled by Shutdown.
  base::Context ctx;
  base::CancelFunc cancel;
  base::Promise<bool> result;
};

struct Manager::State {
  downloads::Downloader* downloader = nullptr;
  std::mutex mu;
  std::condition_variable_any wake;  // a slot was freed or the limit changed
  int limit = 1;
  int running = 0;
  bool shut_down = false;
  // The attempt's cancel function of every task that holds a slot.
  std::map<Task*, base::CancelFunc> running_tasks;
  // Every task whose worker has not finished.
  std::list<std::shared_ptr<Task>> live;
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  std::list<Worker> workers;
  std::condition_variable_any released;  // a worker finished
};

namespace {

int AtLeastOne(int limit) { return limit < 1 ? 1 : limit; }

}  // namespace

Manager::Manager(downloads::Downloader& downloader, int limit)
    : state_(std::make_shared<State>()) {
  state_->downloader = &downloader;
  state_->limit = AtLeastOne(limit);
}

Manager::~Manager() { Shutdown(); }

base::Result<int64_t> Manager::ContentLength(const base::Context& ctx,
                                             const std::string& url) {
  return state_->downloader->ContentLength(ctx, url);
}

base::Status Manager::Download(const base::Context& ctx,
                               const downloads::Request& request,
                               downloads::ProgressQueue* progress) {
  Reap();
  auto task = std::make_shared<Task>();
  task->request = request;
  task->reports = progress != nullptr;
  auto [task_ctx, cancel] = base::Context::WithCancel(ctx);
  task->ctx = task_ctx;
  task->cancel = cancel;
  base::Future<bool> result = task->result.GetFuture();
  {
    std::scoped_lock lock(state_->mu);
    if (state_->shut_down) return base::Fail(base::kCanceled);
    state_->live.push_back(task);
    state_->workers.emplace_back();
    auto worker = std::prev(state_->workers.end());
    std::shared_ptr<State> state = state_;
    worker->thread = std::thread([state, task, worker] {
      Run(state, task);
      task->relayed.Close();
      std::scoped_lock lock(state->mu);
      state->live.remove(task);
      worker->finished = true;
      state->released.notify_all();
    });
  }
  if (progress != nullptr) {
    while (std::optional<downloads::Progress> p = task->relayed.Pop(ctx)) {
      progress->TryPush(*p);
    }
  }
  base::Result<bool> done = result.Get(ctx);
  if (!done) return base::Fail(done.error());
  return base::Ok();
}

void Manager::Run(const std::shared_ptr<State>& state,
                  const std::shared_ptr<Task>& task) {
  for (;;) {
    base::Result<base::Context> attempt = AcquireSlot(state, task);
    if (!attempt) {
      task->result.Set(base::Fail(attempt.error()));
      return;
    }
    base::Status downloaded = state->downloader->Download(
        *attempt, task->request,
        task->reports ? &task->relayed : nullptr);
    {
      std::scoped_lock lock(state->mu);
      --state->running;
      state->running_tasks.erase(task.get());
    }
    state->wake.notify_all();
    if (downloaded) {
      task->result.Set(true);
      return;
    }
    if (base::Error err = task->ctx.Err()) {
      task->result.Set(base::Fail(err));
      return;
    }
    // Cancelled while the caller still waits: pre-empted by SetLimit.
    if (!base::IsCancellation(downloaded.error())) {
      task->result.Set(base::Fail(downloaded.error()));
      return;
    }
  }
}

base::Result<base::Context> Manager::AcquireSlot(
    const std::shared_ptr<State>& state, const std::shared_ptr<Task>& task) {
  std::unique_lock lock(state->mu);
  const bool free = task->ctx.Wait(state->wake, lock, [&] {
    return state->running < state->limit;
  });
  if (!free || task->ctx.Done()) {
    return base::Fail(task->ctx.Err() ? task->ctx.Err() : base::kCanceled);
  }
  ++state->running;
  auto [attempt, cancel] = base::Context::WithCancel(task->ctx);
  state->running_tasks.emplace(task.get(), cancel);
  return attempt;
}

void Manager::SetLimit(int limit) {
  std::vector<base::CancelFunc> surplus;
  {
    std::scoped_lock lock(state_->mu);
    state_->limit = AtLeastOne(limit);
    int extra = static_cast<int>(state_->running_tasks.size()) - state_->limit;
    for (auto it = state_->running_tasks.begin();
         extra > 0 && it != state_->running_tasks.end(); ++it, --extra) {
      surplus.push_back(it->second);
    }
  }
  // Outside the lock: a cancel runs the transfer's own callbacks.
  for (const base::CancelFunc& cancel : surplus) cancel();
  state_->wake.notify_all();
}

int Manager::LimitForTesting() const {
  std::scoped_lock lock(state_->mu);
  return state_->limit;
}

void Manager::AwaitRelease(const std::string& destination_path) {
  std::unique_lock lock(state_->mu);
  state_->released.wait(lock, [&] {
    return std::none_of(state_->live.begin(), state_->live.end(),
                        [&](const std::shared_ptr<Task>& task) {
                          return task->request.destination_path ==
                                 destination_path;
                        });
  });
}

void Manager::Reap() {
  std::list<State::Worker> finished;
  {
    std::scoped_lock lock(state_->mu);
    for (auto it = state_->workers.begin(); it != state_->workers.end();) {
      if (it->finished) {
        auto next = std::next(it);
        finished.splice(finished.end(), state_->workers, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (State::Worker& w : finished) w.thread.join();
}

void Manager::Shutdown() {
  std::vector<base::CancelFunc> cancels;
  std::list<State::Worker> workers;
  {
    std::scoped_lock lock(state_->mu);
    state_->shut_down = true;
    for (const std::shared_ptr<Task>& task : state_->live) {
      cancels.push_back(task->cancel);
    }
    workers.swap(state_->workers);
  }
  for (const base::CancelFunc& cancel : cancels) cancel();
  state_->wake.notify_all();
  for (State::Worker& w : workers) w.thread.join();
}

}  // namespace kestrune::platform::downloader
