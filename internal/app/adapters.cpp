/*
 * Hands work to the lifecycle's worker group, refusing an empty function itself.
 */
#include "internal/app/adapters.hpp"

#include <utility>

namespace kestrune::app {

bool LifecycleWorkers::Go(base::WorkerFunc work) {
  if (!work) return false;
  return lifecycle_.Go(std::move(work));
}

}  // namespace kestrune::app
