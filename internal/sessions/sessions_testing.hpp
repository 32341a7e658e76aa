// An in-memory sessions::Repository, for tests of the services that record
// or read play sessions. It keeps the repository contract
// (repository_testing.hpp) except the instance statuses, which it does not
// hold.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <vector>

#include "internal/sessions/repository.hpp"

namespace kestrune::sessions {

// Sessions sit in one vector in the order they were saved, and each override holds the mutex for
// its whole body, so a test and a service on another thread can share one instance. Finishing and
// recovering change entries in place, while the reading methods compute their answers afresh from
// the vector and return copies. Totals add up the stored durations alone, so a session still open
// counts with whatever duration it was saved with.
class MemoryRepository final : public Repository {
 public:
  base::Status SaveSession(const base::Context&,
                           const PlaySession& session) override {
    std::scoped_lock lock(mu_);
    sessions_.push_back(session);
    return base::Ok();
  }

  base::Status FinishSession(const base::Context&, std::string_view id,
                             base::Time ended_at,
                             std::optional<int64_t> exit_code, bool crashed,
                             int64_t duration_sec) override {
    std::scoped_lock lock(mu_);
    for (PlaySession& s : sessions_) {
      // No early exit: an unknown id changes nothing and still returns Ok.
      if (s.id != id) continue;
      s.ended_at = ended_at;
      s.exit_code = exit_code;
      s.crashed = crashed;
      s.duration_sec = duration_sec;
    }
    return base::Ok();
  }

  base::Result<std::vector<PlaySession>> ListSessions(
      const base::Context&, std::string_view instance_id,
      int64_t limit) override {
    std::scoped_lock lock(mu_);
    std::vector<PlaySession> out;
    for (const PlaySession& s : sessions_) {
      // An empty instance id selects the sessions of all instances.
      if (instance_id.empty() || s.instance_id == instance_id)
        out.push_back(s);
    }
    // Newest start first; sessions with equal starts keep the order they were saved in.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.started_at > b.started_at;
    });
    // A negative limit means no limit, and 0 gives an empty list. The cut comes after the sort, so
    // it drops the oldest sessions.
    if (limit >= 0 && out.size() > static_cast<size_t>(limit))
      out.resize(static_cast<size_t>(limit));
    return out;
  }

  base::Result<StatisticsTotals> SessionStatistics(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    StatisticsTotals totals;
    std::map<std::string, int64_t> by_instance;
    for (const PlaySession& s : sessions_) {
      totals.total_playtime_seconds += s.duration_sec;
      ++totals.launch_count;
      by_instance[s.instance_id] += s.duration_sec;
    }
    int64_t best = 0;
    // The map is ordered by id: a tie keeps the smaller one.
    for (const auto& [id, seconds] : by_instance) {
      // The comparison is strict and starts from 0, so an instance whose playtime adds up to 0 is
      // never named.
      if (seconds > best) {
        best = seconds;
        totals.most_played_instance_id = id;
      }
    }
    return totals;
  }

  base::Result<int64_t> InstancePlaytime(
      const base::Context&, std::string_view instance_id) override {
    std::scoped_lock lock(mu_);
    int64_t total = 0;
    for (const PlaySession& s : sessions_) {
      if (s.instance_id == instance_id) total += s.duration_sec;
    }
    return total;
  }

  base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    std::map<std::string, int64_t> out;
    for (const PlaySession& s : sessions_) out[s.instance_id] += s.duration_sec;
    return out;
  }

  base::Status RecoverOpenSessions(
      const base::Context&, base::Time now,
      const std::set<std::string>& keep) override {
    std::scoped_lock lock(mu_);
    for (PlaySession& s : sessions_) {
      // Sessions already ended keep their values, and those in `keep` stay open.
      if (s.ended_at || keep.contains(s.id)) continue;
      s.ended_at = now;
      // Whole seconds, fraction dropped: 90.9 s gives 90. A start later than `now` gives 0, not a
      // negative duration.
      s.duration_sec = std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::seconds>(now - s.started_at)
                 .count());
      s.crashed = true;
      s.recovered = true;
    }
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::vector<PlaySession> sessions_;
};

}  // namespace kestrune::sessions
