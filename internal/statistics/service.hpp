// The play-time overview of the statistics page and the per-instance play
// time of the instance list, read from the play sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/play_session.hpp"

namespace kestrune::statistics {

// The session queries the overview reads.
class SessionsReader {
 public:
  virtual ~SessionsReader();
  virtual base::Result<sessions::StatisticsTotals> SessionStatistics(
      const base::Context& ctx) = 0;
  // Newest first; an empty instance id lists every instance's sessions.
  virtual base::Result<std::vector<sessions::PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) = 0;
  virtual base::Result<int64_t> InstancePlaytime(
      const base::Context& ctx, std::string_view instance_id) = 0;
};

// The port over any object with the same three queries (the sessions
// service), which it forwards unchanged.
template <typename Queries>
class SessionsReaderOver final : public SessionsReader {
 public:
  explicit SessionsReaderOver(Queries& queries) : queries_(queries) {}
  base::Result<sessions::StatisticsTotals> SessionStatistics(
      const base::Context& ctx) override {
    return queries_.SessionStatistics(ctx);
  }
  base::Result<std::vector<sessions::PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) override {
    return queries_.ListSessions(ctx, instance_id, limit);
  }
  base::Result<int64_t> InstancePlaytime(
      const base::Context& ctx, std::string_view instance_id) override {
    return queries_.InstancePlaytime(ctx, instance_id);
  }

 private:
  Queries& queries_;
};

struct Statistics {
  int64_t total_playtime_seconds = 0;
  int64_t launch_count = 0;
  // Total play time over the launch count, cut down; 0 without launches.
  int64_t average_session_seconds = 0;
  std::optional<std::string> most_played_instance_id;
  std::vector<sessions::PlaySession> recent_sessions;  // the 10 newest
};

class Service {
 public:
  explicit Service(SessionsReader& sessions) : sessions_(sessions) {}

  base::Result<Statistics> Overview(const base::Context& ctx);
  base::Result<int64_t> InstancePlaytime(const base::Context& ctx,
                                         std::string_view instance_id);

 private:
  SessionsReader& sessions_;
};

}  // namespace kestrune::statistics
