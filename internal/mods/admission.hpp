// The mod services' scoped holds: a hold that ends with a function, ended
// once when dropped.
#pragma once

#include <functional>
#include <utility>

namespace kestrune::mods {

// Runs a function once when dropped.
class OnExit {
 public:
  explicit OnExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  OnExit(OnExit&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  OnExit& operator=(OnExit&&) = delete;
  ~OnExit() {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace kestrune::mods
