// Cancellation and deadlines, in the manner of Go's context package, built
// on std::stop_source. A Context is a cheap handle; copies share one state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/error.hpp"

namespace base {

// The failure of a cancelled context: Is(err, kCanceled) on any chain that
// holds it. Texts as Go's, so that logged failures read the same.
extern const Error kCanceled;          // "context canceled"
extern const Error kDeadlineExceeded;  // "context deadline exceeded"

// True when err is (or wraps) a cancellation or an exceeded deadline.
bool IsCancellation(const Error& err);

using SteadyTime = std::chrono::steady_clock::time_point;

class Context;
using CancelFunc = std::function<void()>;

class Context {
 public:
  // A context that is never cancelled and has no deadline.
  static Context Background();

  // A child cancelled when the parent is, or when the returned function runs.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // A child that is also cancelled at `deadline` (kDeadlineExceeded).
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     SteadyTime deadline);
  static std::pair<Context, CancelFunc> WithTimeout(
      const Context& parent, std::chrono::nanoseconds timeout);

  Context();  // same as Background()

  // The cancellation failure, or the empty error while still live.
  Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }
  std::optional<SteadyTime> Deadline() const;
  std::stop_token StopToken() const;

  // Sleeps for `d` or until cancelled; false when cancelled first.
  bool SleepFor(std::chrono::nanoseconds d) const;

  // Waits on cv until pred holds, the context ends or (optionally) the
  // time point passes. Returns pred() at the end, like wait_until.
  template <typename Pred>
  bool Wait(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
            Pred pred) const {
    std::stop_token token = StopToken();
    return cv.wait(lock, token, std::move(pred));
  }
  template <typename Pred>
  bool WaitUntil(std::condition_variable_any& cv,
                 std::unique_lock<std::mutex>& lock, SteadyTime until,
                 Pred pred) const {
    std::stop_token token = StopToken();
    return cv.wait_until(lock, token, until, std::move(pred));
  }

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Calls fn once, on the cancelling thread, when ctx is cancelled (at once
// when already cancelled). Deregisters when destroyed.
class OnCancel {
 public:
  OnCancel(const Context& ctx, std::function<void()> fn);
  OnCancel(const OnCancel&) = delete;
  OnCancel& operator=(const OnCancel&) = delete;

 private:
  std::stop_callback<std::function<void()>> callback_;
};

}  // namespace base
