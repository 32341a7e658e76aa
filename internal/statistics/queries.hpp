// The narrow ports through which other packages read play time: the
// statistics page's overview and one instance's play time. `Service`
// provides both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/play_session.hpp"

namespace kestrune::statistics {

struct Statistics {
  int64_t total_playtime_seconds = 0;
  int64_t launch_count = 0;
  // Total play time over the launch count, cut down; 0 without launches.
  int64_t average_session_seconds = 0;
  std::optional<std::string> most_played_instance_id;
  std::vector<sessions::PlaySession> recent_sessions;  // the 10 newest
};

class OverviewReader {
 public:
  virtual ~OverviewReader();
  virtual base::Result<Statistics> Overview(const base::Context& ctx) = 0;
};

class PlaytimeReader {
 public:
  virtual ~PlaytimeReader();
  // Seconds played, 0 for an instance never played.
  virtual base::Result<int64_t> InstancePlaytime(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // Seconds played per instance id; instances never played may be absent.
  virtual base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context& ctx) = 0;
};

}  // namespace kestrune::statistics
