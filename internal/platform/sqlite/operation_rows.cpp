// The operations table.
#include "internal/platform/sqlite/operation_rows.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using operations::Operation;

// The order is a contract: ToOperation reads these columns by position, 0 for id up to 15 for
// title_params, and SaveOperation binds its sixteen values in the same order. A column added or
// moved here must change in both places.
constexpr std::string_view kOperationColumns =
    "id, type, resource_id, title, status, progress, current_bytes, "
    "total_bytes, bytes_per_second, error_code, error_message, created_at, "
    "started_at, finished_at, title_key, title_params";

// Spliced into the SQL text and not bound, so it must stay a constant. The two delete methods
// share it; ReconcileInterruptedOperations names the remaining statuses, queued and running, so a
// new status has to be placed in one list or the other.
constexpr std::string_view kFinishedStatuses =
    "('completed', 'failed', 'cancelled')";

// No parameters are written as the JSON literal null.
std::string EncodeTitleParams(
    const std::map<std::string, std::string>& params) {
  if (params.empty()) return "null";
  return EncodeMap(params);
}

// Returns a plain Operation, not a Result, so QueryList has no conversion failure to stop at and
// one odd row cannot hide the others. OptionalText keeps NULL apart from empty text; Text(14)
// gives "" for a NULL title key.
Operation ToOperation(const Row& row) {
  Operation out;
  out.id = row.Text(0);
  out.type = row.Text(1);
  out.resource_id = row.OptionalText(2);
  out.title = row.Text(3);
  out.status = row.Text(4);
  out.progress = row.Real(5);
  out.current_bytes = row.Int(6);
  out.total_bytes = row.Int(7);
  out.bytes_per_second = row.Int(8);
  out.error_code = row.OptionalText(9);
  out.error_message = row.OptionalText(10);
  out.created_at = ParseTS(row.Text(11));
  out.started_at = ParseOptionalTS(row.OptionalText(12));
  out.finished_at = ParseOptionalTS(row.OptionalText(13));
  out.title_key = row.Text(14);
  out.title_params = DecodeMap(row.Text(15));
  return out;
}

}  // namespace

base::Status OperationRows::SaveOperation(const base::Context& ctx,
                                          const Operation& operation) {
  // created_at is bound for the insert but left out of the update list, so saving an id again
  // keeps the first creation time. Saved at 10:00 and again with 11:00, the row still says 10:00.
  // Every other column takes the new value.
  static const std::string sql = fmt::format(
      "INSERT INTO operations ({}) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET type=excluded.type, "
      "resource_id=excluded.resource_id, title=excluded.title, "
      "status=excluded.status, progress=excluded.progress, "
      "current_bytes=excluded.current_bytes, "
      "total_bytes=excluded.total_bytes, "
      "bytes_per_second=excluded.bytes_per_second, "
      "error_code=excluded.error_code, error_message=excluded.error_message, "
      "started_at=excluded.started_at, finished_at=excluded.finished_at, "
      "title_key=excluded.title_key, title_params=excluded.title_params",
      kOperationColumns);
  std::optional<std::string> title_key;
  // An empty key is stored as NULL; ToOperation turns it back into an empty string.
  if (!operation.title_key.empty()) title_key = operation.title_key;
  std::string title_params = EncodeTitleParams(operation.title_params);
  return db_->Locked(ctx, [&](Connection& conn) {
    // The count is dropped because an insert and an update are equally good outcomes here.
    return Done(conn.Run(sql, operation.id, operation.type,
                         operation.resource_id, operation.title,
                         operation.status, operation.progress,
                         operation.current_bytes, operation.total_bytes,
                         operation.bytes_per_second, operation.error_code,
                         operation.error_message, TS(operation.created_at),
                         TS(operation.started_at), TS(operation.finished_at),
                         title_key, title_params));
  });
}

base::Result<std::vector<Operation>> OperationRows::ListOperations(
    const base::Context& ctx, int limit) {
  // As text, "05Z" sorts after "05.5Z" because 'Z' is greater than '.'. With the Z trimmed, "05"
  // is a prefix of "05.5" and sorts before it, which matches time order. The query plan test wants
  // this sort served by an index, so the expression can't be changed on its own.
  static const std::string sql = fmt::format(
      "SELECT {} FROM operations ORDER BY rtrim(created_at, 'Z') DESC LIMIT ?",
      kOperationColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return QueryList(conn, sql, ToOperation, limit);
  });
}

base::Result<int64_t> OperationRows::ReconcileInterruptedOperations(
    const base::Context& ctx, base::Time now, std::string_view code,
    std::string_view message) {
  return db_->Locked(ctx, [&](Connection& conn) -> base::Result<int64_t> {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    // Progress and byte counts keep their last values; only the rate ends.
    KST_ASSIGN(int64_t changed,
               conn.Run("UPDATE operations SET status=?, error_code=?, "
                        "error_message=?, finished_at=?, bytes_per_second=0 "
                        "WHERE status IN ('queued', 'running')",
                        operations::kStatusFailed, code, message, TS(now)));
    // The count goes out only after the commit succeeds; a failed commit returns its error
    // instead.
    KST_TRY(tx.Commit());
    return changed;
  });
}

base::Status OperationRows::DeleteFinishedOperation(const base::Context& ctx,
                                                    std::string_view id) {
  // The status test is part of the delete itself, so there is no gap between checking and deleting
  // in which the status could change.
  static const std::string sql = fmt::format(
      "DELETE FROM operations WHERE id=? AND status IN {}", kFinishedStatuses);
  return db_->Locked(ctx, [&](Connection& conn) {
    // No changed row means an unknown id or an operation still queued or running; both give the
    // same error.
    return RequireChange(conn.Run(sql, id),
                         errs::New(errs::kOperationNotFound,
                                   "The finished operation was not found"));
  });
}

base::Result<int64_t> OperationRows::ClearFinishedOperations(
    const base::Context& ctx) {
  static const std::string sql = fmt::format(
      "DELETE FROM operations WHERE status IN {}", kFinishedStatuses);
  // Unlike the delete by id, clearing when nothing is finished succeeds with 0.
  return db_->Locked(ctx, [&](Connection& conn) { return conn.Run(sql); });
}

}  // namespace kestrune::platform::sqlite
