// A function run when a scope ends, on every path out of it: the usual way
// to give back a hold taken for the scope (a reservation, a lock, an
// admission) or to clean up unless the work was handed on.
#pragma once

#include <functional>
#include <utility>

namespace base {

// Runs its function once, when destroyed, unless dismissed first. An empty
// function runs nothing, so a hold that may be absent needs no special
// case. Moving hands the function over: only the object moved to runs it,
// which lets a function return the hold it took.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  ScopeExit(ScopeExit&& other) noexcept
      : fn_(std::exchange(other.fn_, nullptr)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ScopeExit& operator=(ScopeExit&&) = delete;
  ~ScopeExit() {
    if (fn_) fn_();
  }

  // Drops the function without running it: what it would undo was handed
  // on or completed.
  void Dismiss() { fn_ = nullptr; }

 private:
  std::function<void()> fn_;
};

}  // namespace base
