// The sessions service's storage port.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/play_session.hpp"

namespace kestrune::sessions {

class Repository {
 public:
  virtual ~Repository();
  // A plain insert.
  virtual base::Status SaveSession(const base::Context& ctx,
                                   const PlaySession& session) = 0;
  // An unknown id is no failure.
  virtual base::Status FinishSession(const base::Context& ctx,
                                     std::string_view id, base::Time ended_at,
                                     std::optional<int64_t> exit_code,
                                     bool crashed, int64_t duration_sec) = 0;
  // Newest first; an empty instance id lists every instance's sessions.
  virtual base::Result<std::vector<PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) = 0;
  virtual base::Result<StatisticsTotals> SessionStatistics(
      const base::Context& ctx) = 0;
  virtual base::Result<int64_t> InstancePlaytime(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // Seconds played per instance id, for every instance with a session.
  virtual base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context& ctx) = 0;
  // Ends the sessions a previous run left open (crashed and recovered),
  // but those in `keep` (their game still runs), and sets instances still
  // marked running back to ready, in one transaction.
  virtual base::Status RecoverOpenSessions(
      const base::Context& ctx, base::Time now,
      const std::set<std::string>& keep) = 0;
};

}  // namespace kestrune::sessions
