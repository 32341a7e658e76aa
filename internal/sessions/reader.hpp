// The narrow port through which other packages read the play sessions and
// their totals. `Service` provides it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/play_session.hpp"

namespace kestrune::sessions {

class SessionReader {
 public:
  virtual ~SessionReader();
  virtual base::Result<StatisticsTotals> SessionStatistics(
      const base::Context& ctx) = 0;
  // Newest first; an empty instance id lists every instance's sessions.
  virtual base::Result<std::vector<PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) = 0;
  // Seconds played, 0 for an instance never played.
  virtual base::Result<int64_t> InstancePlaytime(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // Seconds played per instance id, for every instance with a session.
  virtual base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context& ctx) = 0;
};

}  // namespace kestrune::sessions
