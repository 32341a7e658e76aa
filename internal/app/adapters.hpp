// The composition root's own adapter that every feature uses: the
// lifecycle's worker group and context. A feature's own adapters live in its
// wiring files.
#pragma once

#include "base/context.hpp"
#include "base/worker_group.hpp"
#include "internal/app/lifecycle.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::app {

// The lifecycle's worker group, as the operation manager, the data-folder
// service and presence start their background work, and the lifecycle as
// the controllers take their context from it.
class LifecycleWorkers final : public bridge::Lifecycle {
 public:
  explicit LifecycleWorkers(app::Lifecycle& lifecycle)
      : lifecycle_(lifecycle) {}
  bool Go(base::WorkerFunc work) override;
  base::Context Context() const override { return lifecycle_.Context(); }

 private:
  app::Lifecycle& lifecycle_;
};

}  // namespace kestrune::app
