// The statistics page's overview of play time and launches.
#pragma once

#include <memory>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/statistics/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/session_dto.hpp"

namespace kestrune::bridge {

// What the controller reads of the statistics service.
class StatisticsQueries {
 public:
  virtual ~StatisticsQueries() = default;
  virtual base::Result<statistics::Statistics> Overview(
      const base::Context& ctx) = 0;
};

template <typename Service>
class StatisticsQueriesOver final : public StatisticsQueries {
 public:
  explicit StatisticsQueriesOver(Service& service) : service_(service) {}
  base::Result<statistics::Statistics> Overview(
      const base::Context& ctx) override {
    return service_.Overview(ctx);
  }

 private:
  Service& service_;
};

class StatisticsController {
 public:
  StatisticsController(const Lifecycle& lifecycle, StatisticsQueries& svc)
      : lifecycle_(lifecycle), svc_(svc) {}

  base::Result<StatisticsDto> GetOverviewStatistics() const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const StatisticsController> controller);

 private:
  const Lifecycle& lifecycle_;
  StatisticsQueries& svc_;
};

}  // namespace kestrune::bridge
