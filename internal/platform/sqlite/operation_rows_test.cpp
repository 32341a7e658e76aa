// The stored operation rows: the repository contract, and records that
// outlive the run that wrote them.
#include "internal/platform/sqlite/operation_rows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/events/recording_publisher.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/operations/repository_testing.hpp"
#include "internal/platform/sqlite/records_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::operations {
namespace {

using ::testing::IsEmpty;

// Every repository gets a database of its own, removed with the factory.
using SqliteFactory =
    platform::sqlite::sqlitetest::RowsFactory<Repository,
                                              platform::sqlite::OperationRows>;

// Runs the shared repository contract against the SQLite rows.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, OperationRepositoryContract,
                               SqliteFactory);

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed open
// the caller gets null and has to assert on it before use.
std::shared_ptr<Repository> OpenRows(const std::string& path) {
  auto database = platform::sqlite::Database::Open(path);
  EXPECT_TRUE(database) << database.error().Text();
  if (!database) return nullptr;
  return std::make_shared<platform::sqlite::OperationRows>(*database);
}

// Plays two runs of the program over one database file: the first saves three operations and goes
// away, the second reconciles what it finds.
TEST(ManagerRestartTest, NextStartMarksUnfinishedWorkInterrupted) {
  // Declared first so that it is destroyed last, after the stores that use the file inside it.
  testsupport::TextTempDir dir;
  const std::string path = dir.path() + "/kestrune.db";
  Operation queued = NewOperation(), installing = NewOperation(),
            completed = NewOperation();
  installing.type = "game_version_install";
  installing.status = std::string(kStatusRunning);
  installing.progress = 0.4;
  installing.current_bytes = 400;
  installing.total_bytes = 1000;
  // A rate other than zero, so that the later check for 0 shows it was really reset.
  installing.bytes_per_second = 2048;
  installing.started_at = installing.created_at;
  completed.status = std::string(kStatusCompleted);
  completed.progress = 1;
  completed.finished_at = completed.created_at;
  {
    // The run that crashed: its records as last saved.
    std::shared_ptr<Repository> store = OpenRows(path);
    ASSERT_TRUE(store);
    ThreadOwner owner;
    // This run has no publisher; the events checked at the end can come from the second run alone.
    Manager manager(*store, owner, nullptr);
    for (const Operation* op : {&queued, &installing, &completed}) {
      ASSERT_TRUE(manager.Save(base::Context::Background(), *op, ""));
    }
  }
  // A new store over the same path: the first went with its scope, so what is read now came from
  // the file.
  std::shared_ptr<Repository> store = OpenRows(path);
  ASSERT_TRUE(store);
  ThreadOwner owner;
  events::RecordingPublisher publisher;
  Manager manager(*store, owner, &publisher);
  // Taken once and passed in, so finished_at can be compared exactly.
  const base::Time now = base::Now();
  auto count = manager.ReconcileInterrupted(base::Context::Background(), now);
  ASSERT_TRUE(count) << count.error().Text();
  // The queued and the running operation; the completed one is not counted.
  EXPECT_EQ(*count, 2);

  auto listed = manager.List(base::Context::Background());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  // Operations are told apart by id, so the checks do not depend on the list order.
  for (const Operation& op : *listed) {
    if (op.id == completed.id) {
      EXPECT_EQ(op, completed) << "finished operations are untouched";
      continue;
    }
    EXPECT_EQ(op.status, "failed");
    EXPECT_EQ(op.error_code, "OPERATION_INTERRUPTED");
    EXPECT_EQ(op.error_message,
              "The operation was interrupted when the launcher closed");
    EXPECT_EQ(op.finished_at, now);
    EXPECT_EQ(op.bytes_per_second, 0);
    if (op.id == installing.id) {
      EXPECT_EQ(op.progress, 0.4) << "progress keeps its last value";
      EXPECT_EQ(op.current_bytes, 400);
    }
  }
  // Reconciling changed two rows yet published nothing.
  EXPECT_THAT(publisher.Events(), IsEmpty());
}

}  // namespace
}  // namespace kestrune::operations
