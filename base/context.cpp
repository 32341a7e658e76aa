#include "base/context.hpp"

#include <map>
#include <thread>

namespace base {

const Error kCanceled = Sentinel("context canceled");
const Error kDeadlineExceeded = Sentinel("context deadline exceeded");

bool IsCancellation(const Error& err) {
  return Is(err, kCanceled) || Is(err, kDeadlineExceeded);
}

struct Context::State {
  std::stop_source source;
  std::optional<SteadyTime> deadline;
  std::mutex mu;
  Error err;  // set once, under mu, before source is stopped
  // Keeps the parent alive and links its cancellation to ours.
  std::shared_ptr<State> parent;
  std::optional<std::stop_callback<std::function<void()>>> link;

  void Cancel(const Error& why) {
    {
      std::scoped_lock lock(mu);
      if (err) return;
      err = why;
    }
    source.request_stop();
  }
  Error CurrentErr() {
    std::scoped_lock lock(mu);
    return err;
  }
};

namespace {

// One thread fires every deadline, so that waits on the stop token wake at
// the deadline instead of whenever someone next asks.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static DeadlineTimer* timer = new DeadlineTimer();  // lives for the process
    return *timer;
  }

  void Add(SteadyTime at, std::weak_ptr<Context::State> state) {
    {
      std::scoped_lock lock(mu_);
      queue_.emplace(at, std::move(state));
      PruneAbandoned();
      // A detached thread is no longer joinable, so a flag (not the
      // thread object) says whether the one timer thread runs.
      if (!started_) {
        std::jthread([this] { Run(); }).detach();
        started_ = true;
      }
    }
    cv_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        // A copy: the entry may be gone when the wait ends.
        SteadyTime at = first->first;
        cv_.wait_until(lock, at);
        continue;
      }
      std::weak_ptr<Context::State> weak = std::move(first->second);
      queue_.erase(first);
      lock.unlock();
      if (auto state = weak.lock()) state->Cancel(kDeadlineExceeded);
      lock.lock();
    }
  }

  // Contexts dropped long before their deadline leave entries behind;
  // sweeping them whenever the queue has doubled keeps it within twice the
  // number of live deadlines. Only expired entries go, so that no context
  // is destroyed while the timer's lock is held.
  void PruneAbandoned() {
    if (queue_.size() < prune_at_) return;
    std::erase_if(queue_,
                  [](const auto& entry) { return entry.second.expired(); });
    prune_at_ = 2 * queue_.size() + 64;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<SteadyTime, std::weak_ptr<Context::State>> queue_;
  bool started_ = false;
  size_t prune_at_ = 64;
};

std::shared_ptr<Context::State> BackgroundState() {
  static auto* state = [] {
    auto s = std::make_shared<Context::State>();
    s->source = std::stop_source(std::nostopstate);
    return new std::shared_ptr<Context::State>(std::move(s));
  }();
  return *state;
}

}  // namespace

Context::Context() : state_(BackgroundState()) {}

Context Context::Background() { return Context(); }

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  state->deadline = parent.state_->deadline;
  std::weak_ptr<State> weak = state;
  auto parent_state = parent.state_;
  if (parent_state->source.stop_possible()) {
    state->link.emplace(parent_state->source.get_token(),
                        std::function<void()>([weak, parent_state] {
                          if (auto s = weak.lock()) {
                            s->Cancel(parent_state->CurrentErr());
                          }
                        }));
  }
  CancelFunc cancel = [weak] {
    if (auto s = weak.lock()) s->Cancel(kCanceled);
  };
  return {Context(std::move(state)), std::move(cancel)};
}

std::pair<Context, CancelFunc> Context::WithDeadline(const Context& parent,
                                                     SteadyTime deadline) {
  auto [ctx, cancel] = WithCancel(parent);
  if (!ctx.state_->deadline || deadline < *ctx.state_->deadline) {
    ctx.state_->deadline = deadline;
    if (deadline <= std::chrono::steady_clock::now()) {
      ctx.state_->Cancel(kDeadlineExceeded);
    } else {
      DeadlineTimer::Instance().Add(deadline, ctx.state_);
    }
  }
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> Context::WithTimeout(
    const Context& parent, std::chrono::nanoseconds timeout) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + timeout);
}

Error Context::Err() const {
  if (!state_->source.stop_possible()) return Error();
  return state_->CurrentErr();
}

std::optional<SteadyTime> Context::Deadline() const { return state_->deadline; }

std::stop_token Context::StopToken() const {
  return state_->source.get_token();
}

bool Context::SleepFor(std::chrono::nanoseconds d) const {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  std::stop_token token = StopToken();
  cv.wait_for(lock, token, d, [] { return false; });
  return !Done();
}

OnCancel::OnCancel(const Context& ctx, std::function<void()> fn)
    : callback_(ctx.StopToken(), std::move(fn)) {}

}  // namespace base
