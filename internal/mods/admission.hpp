// The mod services' scoped holds: an admission through the mutation gate
// or any other hold that ends with a function, ended once when dropped.
#pragma once

#include <functional>
#include <utility>

#include "base/error.hpp"
#include "internal/mutations/admission.hpp"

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

// Enters the gate (a null gate admits everything); End when dropped.
inline base::Result<OnExit> Admit(mutations::MutationGate* gate) {
  if (gate == nullptr) return OnExit(nullptr);
  KST_TRY(gate->Begin());
  return OnExit([gate] { gate->End(); });
}

}  // namespace kestrune::mods
