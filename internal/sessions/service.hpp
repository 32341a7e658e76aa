// The play-session service: records each launch of the game, closes the
// sessions a previous run left open, and answers the play-time queries.
// Safe to call from any thread; the repository serialises its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/sessions/reader.hpp"
#include "internal/sessions/recorder.hpp"
#include "internal/sessions/repository.hpp"

namespace kestrune::sessions {

class Service final : public SessionRecorder, public SessionReader {
 public:
  using Clock = std::function<base::Time()>;

  // `now` is read for every end time; readings are taken as UTC.
  explicit Service(Repository& repository, Clock now = base::Now);

  // Stores the session as it stands.
  base::Status Create(const base::Context& ctx,
                      const PlaySession& session) override;
  // Closes the session now; an unknown id is no failure.
  base::Status Finish(const base::Context& ctx, std::string_view id,
                      std::optional<int64_t> exit_code, bool crashed,
                      int64_t duration_sec) override;
  // Ends the sessions that were still open when the previous run ended
  // (crashed and recovered, with their duration up to now) and sets the
  // instances still marked running back to ready, in one transaction.
  // Sessions in `keep` stay open.
  base::Status RecoverOpen(const base::Context& ctx,
                           const std::set<std::string>& keep = {});

  base::Result<StatisticsTotals> SessionStatistics(
      const base::Context& ctx) override;
  // Newest first; an empty instance id lists every instance's sessions.
  base::Result<std::vector<PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) override;
  // Seconds played, 0 for an instance never played.
  base::Result<int64_t> InstancePlaytime(const base::Context& ctx,
                                         std::string_view instance_id) override;
  base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context& ctx) override;

 private:
  Repository& repository_;
  Clock now_;
};

}  // namespace kestrune::sessions
