/*
 * Checks how operations are written to and read from the SQLite store: saving, listing,
 * reconciling and deleting. Each test builds its records with one helper, saves them through the
 * repository and reads them back through ListOperations. Where the repository would hide the
 * stored form, such as NULL against empty text, the test opens the database file with raw SQL
 * instead. Times are offsets from one fixed point, so records can be compared whole and the order
 * of the list is known in advance.
 */
#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;

// Fills the numeric fields with distinct values other than zero, so a column that is lost or
// swapped shows up when records are compared. The error fields, start and finish times and title
// key stay unset; tests add them as needed.
operations::Operation Operation(const std::string& id, std::string_view status,
                                std::chrono::nanoseconds created = {}) {
  operations::Operation op;
  op.id = id;
  op.type = "game_version_download";
  op.title = "Downloading";
  op.status = std::string(status);
  // Matches 10 of 40 bytes, and 0.25 is exact in binary, so it survives storage and can be
  // compared with ==.
  op.progress = 0.25;
  op.current_bytes = 10;
  op.total_bytes = 40;
  op.bytes_per_second = 7;
  op.created_at = At(created);
  return op;
}

class OperationRowsTest : public sqlitetest::StoreTest {};

TEST_F(OperationRowsTest, RoundTripAndUpsertKeepsCreationTime) {
  operations::Operation op = Operation("o", operations::kStatusRunning);
  op.resource_id = "v1";
  op.title_key = "operation_downloading_game_version";
  op.title_params = {{"name", "1.20"}};
  op.started_at = At(1s);
  ASSERT_TRUE(operations_->SaveOperation(ctx_, op));
  auto list = operations_->ListOperations(ctx_, 10);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // Compares the whole record, so the unset error fields and finish time must come back unset as
  // well.
  EXPECT_EQ(list->front(), op);

  operations::Operation changed = op;
  // A later creation time that the second save must ignore.
  changed.created_at = At(1h);
  changed.status = std::string(operations::kStatusFailed);
  changed.error_code = "DOWNLOAD_FAILED";
  changed.error_message = "boom";
  changed.finished_at = At(2s);
  // Cleared so that the update has to replace a stored key with NULL.
  changed.title_key.clear();
  ASSERT_TRUE(operations_->SaveOperation(ctx_, changed));
  operations::Operation read = operations_->ListOperations(ctx_, 10)->front();
  // The expected record gets the first creation time back; every other field must hold what the
  // second save wrote.
  changed.created_at = At();
  EXPECT_EQ(read, changed);
  // Asked of the file itself, because a NULL key and an empty one look the same once read through
  // the repository.
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM operations WHERE title_key IS NULL"),
            1);
}

TEST_F(OperationRowsTest, TitleParameters) {
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("none", "completed")));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM operations WHERE "
                     "title_params = 'null'"),
            1);
  // Empty objects, unreadable text and NULL all read as no parameters.
  ASSERT_TRUE(
      operations_->SaveOperation(ctx_, Operation("empty", "completed")));
  // Raw SQL makes stored forms that SaveOperation does not write. 'bad' is valid JSON whose value
  // is a number where text is expected, and 'nul' holds SQL NULL. Both copy their other columns
  // from 'none', so title_params is the one thing that differs.
  RawExec(db_path_,
          "UPDATE operations SET title_params = '{}' WHERE id = 'empty';"
          "INSERT INTO operations SELECT 'bad', type, resource_id, title, "
          "status, progress, current_bytes, total_bytes, bytes_per_second, "
          "error_code, error_message, created_at, started_at, finished_at, "
          "title_key, '{\"n\": 1}' FROM operations WHERE id = 'none';"
          "INSERT INTO operations SELECT 'nul', type, resource_id, title, "
          "status, progress, current_bytes, total_bytes, bytes_per_second, "
          "error_code, error_message, created_at, started_at, finished_at, "
          "title_key, NULL FROM operations WHERE id = 'none'");
  auto list = operations_->ListOperations(ctx_, 10);
  ASSERT_TRUE(list);
  // All four rows must be listed: unreadable parameters must not drop a row or fail the whole
  // read.
  ASSERT_EQ(list->size(), 4u);
  for (const auto& op : *list) EXPECT_TRUE(op.title_params.empty()) << op.id;
}

TEST_F(OperationRowsTest, ListIsNewestFirstByTimeAndLimited) {
  // "...:05Z" sorts after "...:05.5Z" as text; the list must not.
  ASSERT_TRUE(
      operations_->SaveOperation(ctx_, Operation("whole", "completed")));
  ASSERT_TRUE(
      operations_->SaveOperation(ctx_, Operation("half", "completed", 500ms)));
  // Saved last but created first, so neither insertion order nor its reverse gives the expected
  // result. With a limit of 2 it is the row left out.
  ASSERT_TRUE(
      operations_->SaveOperation(ctx_, Operation("earlier", "completed", -1s)));
  auto list = operations_->ListOperations(ctx_, 2);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "half");
  EXPECT_EQ((*list)[1].id, "whole");
}

TEST_F(OperationRowsTest, ReconcileInterruptedOperations) {
  operations::Operation queued = Operation("q", operations::kStatusQueued);
  operations::Operation running = Operation("r", operations::kStatusRunning);
  operations::Operation done = Operation("c", operations::kStatusCompleted);
  for (const auto& op : {queued, running, done}) {
    ASSERT_TRUE(operations_->SaveOperation(ctx_, op));
  }
  // The time lies an hour after creation, so finished_at cannot match by being copied from
  // created_at.
  auto changed = operations_->ReconcileInterruptedOperations(
      ctx_, At(1h), errs::kOperationInterrupted,
      operations::kInterruptedMessage);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  auto list = operations_->ListOperations(ctx_, 10);
  ASSERT_TRUE(list);
  for (const auto& op : *list) {
    if (op.id == "c") {
      // The finished record must be equal in every field, including its rate of 7, which would be
      // 0 had the update touched it.
      EXPECT_EQ(op, done);
      continue;
    }
    EXPECT_EQ(op.status, "failed");
    EXPECT_EQ(op.error_code, "OPERATION_INTERRUPTED");
    EXPECT_EQ(op.error_message, operations::kInterruptedMessage);
    EXPECT_EQ(op.finished_at, At(1h));
    EXPECT_EQ(op.bytes_per_second, 0);
    // Bytes and progress stay at the values the helper gave them; the rate alone is reset.
    EXPECT_EQ(op.current_bytes, 10);
    EXPECT_EQ(op.progress, 0.25);
  }
}

// One row for each finished status and one running row, so a status missing from the delete
// condition would show in the count.
TEST_F(OperationRowsTest, OnlyFinishedOperationsAreDeleted) {
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("r", "running")));
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("c", "completed")));
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("f", "failed")));
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("x", "cancelled")));
  // The row exists, but an operation still running is reported as not found.
  auto running = operations_->DeleteFinishedOperation(ctx_, "r");
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().Text(),
            "OPERATION_NOT_FOUND: The finished operation was not found");
  ASSERT_TRUE(operations_->DeleteFinishedOperation(ctx_, "c"));
  // "c" is already gone, so "f" and "x" make the 2.
  EXPECT_EQ(operations_->ClearFinishedOperations(ctx_), 2);
  auto left = operations_->ListOperations(ctx_, 10);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().id, "r");
}

}  // namespace
}  // namespace kestrune::platform::sqlite
