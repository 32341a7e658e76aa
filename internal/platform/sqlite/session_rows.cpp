// The play_sessions table.
#include "internal/platform/sqlite/session_rows.hpp"

#include "internal/instances/instance.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using sessions::PlaySession;

constexpr std::string_view kSessionColumns =
    "id, instance_id, account_id, version_id, process_id, started_at, "
    "ended_at, duration_sec, exit_code, crashed, recovered";

PlaySession ToSession(const Row& row) {
  PlaySession out;
  out.id = row.Text(0);
  out.instance_id = row.Text(1);
  out.account_id = row.OptionalText(2);
  out.version_id = row.Text(3);
  out.process_id = row.OptionalInt(4);
  out.started_at = ParseTS(row.Text(5));
  out.ended_at = ParseOptionalTS(row.OptionalText(6));
  out.duration_sec = row.Int(7);
  out.exit_code = row.OptionalInt(8);
  out.crashed = row.Bool(9);
  out.recovered = row.Bool(10);
  return out;
}

}  // namespace

base::Status SessionRows::SaveSession(const base::Context& ctx,
                                      const PlaySession& session) {
  static const std::string sql = fmt::format(
      "INSERT INTO play_sessions ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      kSessionColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Done(
        conn.Run(sql, session.id, session.instance_id, session.account_id,
                 session.version_id, session.process_id, TS(session.started_at),
                 TS(session.ended_at), session.duration_sec, session.exit_code,
                 session.crashed, session.recovered));
  });
}

base::Status SessionRows::FinishSession(const base::Context& ctx,
                                        std::string_view id,
                                        base::Time ended_at,
                                        std::optional<int64_t> exit_code,
                                        bool crashed, int64_t duration_sec) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(
        "UPDATE play_sessions SET ended_at=?, duration_sec=?, exit_code=?, "
        "crashed=? WHERE id=?",
        TS(ended_at), duration_sec, exit_code, crashed, id));
  });
}

base::Result<std::vector<PlaySession>> SessionRows::ListSessions(
    const base::Context& ctx, std::string_view instance_id, int64_t limit) {
  static const std::string all = fmt::format(
      "SELECT {} FROM play_sessions ORDER BY rtrim(started_at, 'Z') DESC "
      "LIMIT ?",
      kSessionColumns);
  static const std::string one = fmt::format(
      "SELECT {} FROM play_sessions WHERE instance_id=? "
      "ORDER BY rtrim(started_at, 'Z') DESC LIMIT ?",
      kSessionColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    if (instance_id.empty()) return QueryList(conn, all, ToSession, limit);
    return QueryList(conn, one, ToSession, instance_id, limit);
  });
}

base::Result<sessions::StatisticsTotals> SessionRows::SessionStatistics(
    const base::Context& ctx) {
  return db_->Locked(
      ctx, [&](Connection& conn) -> base::Result<sessions::StatisticsTotals> {
        sessions::StatisticsTotals totals;
        KST_ASSIGN(auto sums,
                   QueryOne(conn,
                            "SELECT COALESCE(SUM(duration_sec), 0), COUNT(*) "
                            "FROM play_sessions",
                            [](const Row& row) {
                              return std::pair(row.Int(0), row.Int(1));
                            }));
        if (sums)
          std::tie(totals.total_playtime_seconds, totals.launch_count) = *sums;
        // Equal play time goes to the smaller instance id; instances never
        // played for a second do not count.
        KST_ASSIGN(totals.most_played_instance_id,
                   QueryOne(conn,
                            "SELECT instance_id FROM play_sessions "
                            "GROUP BY instance_id HAVING SUM(duration_sec) > 0 "
                            "ORDER BY SUM(duration_sec) DESC, instance_id ASC "
                            "LIMIT 1",
                            [](const Row& row) { return row.Text(0); }));
        return totals;
      });
}

base::Result<int64_t> SessionRows::InstancePlaytime(
    const base::Context& ctx, std::string_view instance_id) {
  return db_->Locked(ctx, [&](Connection& conn) -> base::Result<int64_t> {
    KST_ASSIGN(auto seconds,
               QueryOne(
                   conn,
                   "SELECT COALESCE(SUM(duration_sec), 0) FROM "
                   "play_sessions WHERE instance_id=?",
                   [](const Row& row) { return row.Int(0); }, instance_id));
    return seconds.value_or(0);
  });
}

base::Result<std::map<std::string, int64_t>> SessionRows::PlaytimeByInstance(
    const base::Context& ctx) {
  return db_->Locked(
      ctx, [&](Connection& conn) -> base::Result<std::map<std::string, int64_t>> {
        KST_ASSIGN(Statement stmt,
                   conn.Prepare("SELECT instance_id, SUM(duration_sec) FROM "
                                "play_sessions GROUP BY instance_id"));
        std::map<std::string, int64_t> out;
        while (true) {
          KST_ASSIGN(bool row, stmt.Step());
          if (!row) break;
          out.emplace(stmt.CurrentRow().Text(0), stmt.CurrentRow().Int(1));
        }
        return out;
      });
}

base::Status SessionRows::RecoverOpenSessions(
    const base::Context& ctx, base::Time now,
    const std::set<std::string>& keep) {
  // The whole seconds from start to now are counted here rather than by the
  // database, whose date functions drop each time's fraction before
  // subtracting. A start time that cannot be read counts as 0 seconds
  // instead of failing the whole recovery.
  return db_->Locked(ctx, [&](Connection& conn) -> base::Status {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    KST_ASSIGN(auto open,
               QueryList(conn,
                         "SELECT id, started_at FROM play_sessions "
                         "WHERE ended_at IS NULL",
                         [](const Row& row) {
                           return std::pair(row.Text(0), row.Text(1));
                         }));
    const std::string ended = TS(now);
    for (const auto& [id, started_text] : open) {
      if (keep.contains(id)) continue;
      int64_t seconds = 0;
      if (base::Result<base::Time> started = base::ParseRFC3339(started_text);
          started && *started < now) {
        seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - *started)
                .count();
      }
      KST_TRY(Done(conn.Run(
          "UPDATE play_sessions SET ended_at=?, duration_sec=?, crashed=1, "
          "recovered=1 WHERE id=?",
          ended, seconds, id)));
    }
    KST_TRY(Done(conn.Run("UPDATE instances SET status=? WHERE status=?",
                          instances::kStatusReady, instances::kStatusRunning)));
    return tx.Commit();
  });
}

}  // namespace kestrune::platform::sqlite
