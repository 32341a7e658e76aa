// The port through which services start background work: the application's
// worker group, which hands each worker a token that shut-down cancels and
// waits for every worker it accepted before the process ends.
#pragma once

#include <functional>

#include "base/context.hpp"

namespace base {

using WorkerFunc = std::function<void(const Context&)>;

class WorkerGroup {
 public:
  virtual ~WorkerGroup() = default;
  // Starts `work` on a tracked worker. False, and nothing starts, for empty
  // work, before the group has started and once shut-down has begun.
  virtual bool Go(WorkerFunc work) = 0;
};

}  // namespace base
