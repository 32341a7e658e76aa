/*
 * Turns play sessions and statistics into what the page receives, in two steps: backend records
 * are copied into DTOs, and the DTOs are written as JSON through Record. A session has one form
 * wherever it appears, since the statistics reuse both its conversion and its ToJson.
 */
#include "internal/transport/bridge/session_dto.hpp"

namespace kestrune::bridge {

PlaySessionDto ToSessionDto(const sessions::PlaySession& session) {
  return PlaySessionDto{
      .id = session.id,
      .instance_id = session.instance_id,
      .account_id = session.account_id,
      .version_id = session.version_id,
      .started_at = session.started_at,
      .ended_at = session.ended_at,
      .duration_seconds = session.duration_sec,
      .exit_code = session.exit_code,
      .crashed = session.crashed,
      .recovered = session.recovered,
  };
}

StatisticsDto ToStatisticsDto(const statistics::Statistics& statistics) {
  // The sessions start empty and are filled below, because each one needs its own conversion.
  StatisticsDto dto{
      .total_playtime_seconds = statistics.total_playtime_seconds,
      .launch_count = statistics.launch_count,
      .average_session_seconds = statistics.average_session_seconds,
      .most_played_instance_id = statistics.most_played_instance_id,
      .recent_sessions = {},
  };
  dto.recent_sessions.reserve(statistics.recent_sessions.size());
  for (const sessions::PlaySession& session : statistics.recent_sessions) {
    dto.recent_sessions.push_back(ToSessionDto(session));
  }
  return dto;
}

// An exit code of 0 is still sent: SetOptional drops a missing value, and an empty one only for
// texts. A session that has not ended lacks endedAt but keeps durationSeconds.
Json ToJson(const PlaySessionDto& session) {
  return Record()
      .Set("id", session.id)
      .Set("instanceId", session.instance_id)
      .SetOptional("accountId", session.account_id)
      .Set("versionId", session.version_id)
      .Set("startedAt", session.started_at)
      .SetOptional("endedAt", session.ended_at)
      .Set("durationSeconds", session.duration_seconds)
      .SetOptional("exitCode", session.exit_code)
      .Set("crashed", session.crashed)
      .Set("recovered", session.recovered)
      .Build();
}

// Without sessions, recentSessions goes out as []. Otherwise the vector form of ToJson calls the
// session overload above for each element.
Json ToJson(const StatisticsDto& statistics) {
  return Record()
      .Set("totalPlaytimeSeconds", statistics.total_playtime_seconds)
      .Set("launchCount", statistics.launch_count)
      .Set("averageSessionSeconds", statistics.average_session_seconds)
      .SetOptional("mostPlayedInstanceId", statistics.most_played_instance_id)
      .Set("recentSessions", statistics.recent_sessions)
      .Build();
}

}  // namespace kestrune::bridge
