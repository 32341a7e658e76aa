// The play-session and statistics records the page receives, shared by the
// launch and statistics controllers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "internal/sessions/play_session.hpp"
#include "internal/statistics/service.hpp"
#include "internal/transport/bridge/record.hpp"

namespace kestrune::bridge {

// The process id stays in the backend.
struct PlaySessionDto {
  std::string id;
  std::string instance_id;
  std::optional<std::string> account_id;
  std::string version_id;
  base::Time started_at{};
  std::optional<base::Time> ended_at;  // absent while the game runs
  int64_t duration_seconds = 0;
  std::optional<int64_t> exit_code;  // absent when unknown
  bool crashed = false;
  bool recovered = false;
};

struct StatisticsDto {
  int64_t total_playtime_seconds = 0;
  int64_t launch_count = 0;
  int64_t average_session_seconds = 0;
  std::optional<std::string> most_played_instance_id;
  std::vector<PlaySessionDto> recent_sessions;
};

PlaySessionDto ToSessionDto(const sessions::PlaySession& session);
// Each recent session through ToSessionDto, in the service's order.
StatisticsDto ToStatisticsDto(const statistics::Statistics& statistics);

Json ToJson(const PlaySessionDto& session);
Json ToJson(const StatisticsDto& statistics);

}  // namespace kestrune::bridge
