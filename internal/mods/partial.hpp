// The result of a mod call that can fail part-way and still report what it
// did before the failure.
#pragma once

#include "base/error.hpp"

namespace kestrune::mods {

// A result that stands also when the call failed: `error` is empty on
// success; otherwise `value` holds what was done before the failure.
template <typename T>
struct Partial {
  T value;
  base::Error error;

  explicit operator bool() const { return !error; }
};

}  // namespace kestrune::mods
