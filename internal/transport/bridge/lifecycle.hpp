// What controllers need of the application's lifecycle: the context their
// calls run with, and tracked background work that shut-down cancels and
// waits for.
#pragma once

#include <functional>

#include "base/context.hpp"

namespace kestrune::bridge {

class Lifecycle {
 public:
  using Worker = std::function<void(const base::Context&)>;

  virtual ~Lifecycle() = default;
  // The application context: cancelled once shut-down has begun.
  virtual base::Context Context() const = 0;
  // Runs `worker` on a thread of its own with the application context.
  // False, and nothing runs, once shut-down has begun.
  virtual bool Go(Worker worker) = 0;
};

}  // namespace kestrune::bridge
