// The statistics page's overview of play time and launches.
#pragma once

#include <memory>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/statistics/queries.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/session_dto.hpp"

namespace kestrune::bridge {

// Does not own what its ports point to: both pointers must be set and stay valid for as long as
// requests can arrive, because they are followed without a null check.
class StatisticsController {
 public:
  struct Ports {
    statistics::OverviewReader* statistics = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit StatisticsController(Ports ports) : p_(ports) {}

  base::Result<StatisticsDto> GetOverviewStatistics() const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const StatisticsController> controller);

 private:
  // Asked for on each request, not stored at construction.
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
