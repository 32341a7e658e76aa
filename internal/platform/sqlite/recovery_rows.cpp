// The last_known_good table.
#include "internal/platform/sqlite/recovery_rows.hpp"

#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

using recovery::LastKnownGood;

base::Result<LastKnownGood> RecoveryRows::GetLastKnownGood(
    const base::Context& ctx, std::string_view instance_id) {
  struct StoredRecord {
    std::string recorded_at, game_version, mods;
    std::optional<std::string> snapshot_id;
  };
  KST_ASSIGN(auto stored, db_->Locked(ctx, [&](Connection& conn) {
    return QueryOne(
        conn,
        "SELECT recorded_at, game_version, snapshot_id, mods "
        "FROM last_known_good WHERE instance_id=?",
        [](const Row& row) {
          return StoredRecord{row.Text(0), row.Text(1), row.Text(3),
                              row.OptionalText(2)};
        },
        instance_id);
  }));
  if (!stored) return base::Fail(recovery::kErrLastKnownGoodNotFound);
  LastKnownGood record;
  record.instance_id = std::string(instance_id);
  record.recorded_at = ParseTS(stored->recorded_at);
  record.game_version = stored->game_version;
  record.snapshot_id = stored->snapshot_id.value_or("");
  KST_ASSIGN(record.mods, snapshots::DecodeMods(stored->mods));
  return record;
}

base::Status RecoveryRows::SaveLastKnownGood(const base::Context& ctx,
                                             const LastKnownGood& record) {
  std::string mods = snapshots::EncodeMods(record.mods);
  std::optional<std::string> snapshot;
  if (!record.snapshot_id.empty()) snapshot = record.snapshot_id;
  return db_->Locked(ctx, [&](Connection& conn) {
    return Done(
        conn.Run("INSERT INTO last_known_good "
                 "(instance_id, recorded_at, game_version, snapshot_id, mods) "
                 "VALUES (?, ?, ?, ?, ?) "
                 "ON CONFLICT(instance_id) DO UPDATE SET "
                 "recorded_at=excluded.recorded_at, "
                 "game_version=excluded.game_version, "
                 "snapshot_id=excluded.snapshot_id, mods=excluded.mods",
                 record.instance_id, TS(record.recorded_at),
                 record.game_version, snapshot, mods));
  });
}

base::Status RecoveryRows::DeleteLastKnownGood(const base::Context& ctx,
                                               std::string_view instance_id) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run("DELETE FROM last_known_good WHERE instance_id=?",
                         instance_id));
  });
}

}  // namespace kestrune::platform::sqlite
