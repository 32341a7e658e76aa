// What controllers need of the application's lifecycle: the context their
// calls run with, and tracked background work that shut-down cancels and
// waits for.
#pragma once

#include "base/context.hpp"
#include "base/worker_group.hpp"

namespace kestrune::bridge {

class Lifecycle : public base::WorkerGroup {
 public:
  using Worker = base::WorkerFunc;

  // The application context: cancelled once shut-down has begun.
  virtual base::Context Context() const = 0;
};

}  // namespace kestrune::bridge
