/*
 * Answers play-time queries from the session reader: the overview joins stored totals with a
 * separately read list of recent sessions, while the per-instance queries pass straight through.
 */
#include "internal/statistics/service.hpp"

namespace kestrune::statistics {

namespace {
// Upper limit for the recent sessions in an overview; fewer are returned when fewer exist.
constexpr int64_t kRecentSessions = 10;
}  // namespace

OverviewReader::~OverviewReader() = default;
PlaytimeReader::~PlaytimeReader() = default;

base::Result<Statistics> Service::Overview(const base::Context& ctx) {
  KST_ASSIGN(sessions::StatisticsTotals totals,
             sessions_.SessionStatistics(ctx));
  KST_ASSIGN(std::vector<sessions::PlaySession> recent,
             sessions_.ListSessions(ctx, "", kRecentSessions));
  Statistics out;
  out.total_playtime_seconds = totals.total_playtime_seconds;
  out.launch_count = totals.launch_count;
  // Without launches the division would be by zero, so the average keeps its 0. Otherwise whole
  // seconds: 100 over 3 launches gives 33.
  if (totals.launch_count > 0) {
    out.average_session_seconds =
        totals.total_playtime_seconds / totals.launch_count;
  }
  out.most_played_instance_id = std::move(totals.most_played_instance_id);
  out.recent_sessions = std::move(recent);
  return out;
}

base::Result<int64_t> Service::InstancePlaytime(const base::Context& ctx,
                                                std::string_view instance_id) {
  return sessions_.InstancePlaytime(ctx, instance_id);
}

base::Result<std::map<std::string, int64_t>> Service::PlaytimeByInstance(
    const base::Context& ctx) {
  return sessions_.PlaytimeByInstance(ctx);
}

}  // namespace kestrune::statistics
