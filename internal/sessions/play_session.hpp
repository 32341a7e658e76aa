// Play sessions: one game launch each, and the totals over them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::sessions {

struct PlaySession {
  std::string id;
  std::string instance_id;
  std::optional<std::string> account_id;
  std::string version_id;
  std::optional<int64_t> process_id;
  base::Time started_at{};
  std::optional<base::Time> ended_at;  // absent while the game runs
  int64_t duration_sec = 0;
  std::optional<int64_t> exit_code;
  bool crashed = false;
  bool recovered = false;  // closed at the next start-up, not by its watcher
};

// The session as the interface receives it ("game:started" and the
// statistics page): keyed by field name, "ID" to "Recovered", times in RFC
// 3339 UTC, absent values as null.
base::json::Json ToJson(const PlaySession& session);

struct StatisticsTotals {
  int64_t total_playtime_seconds = 0;
  int64_t launch_count = 0;
  std::optional<std::string> most_played_instance_id;
};

}  // namespace kestrune::sessions
