/*
 * Answers the page's statistics request by running the overview query under the lifecycle's
 * context and converting its result into the page's record; a failed query sends back its error
 * instead.
 */
#include "internal/transport/bridge/statistics_controller.hpp"

namespace kestrune::bridge {

base::Result<StatisticsDto> StatisticsController::GetOverviewStatistics()
    const {
  KST_ASSIGN(statistics::Statistics overview,
             p_.statistics->Overview(Context()));
  return ToStatisticsDto(overview);
}

void StatisticsController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const StatisticsController> controller) {
  dispatcher.Bind("StatisticsController")
      .Method("GetOverviewStatistics", std::move(controller),
              &StatisticsController::GetOverviewStatistics);
}

}  // namespace kestrune::bridge
