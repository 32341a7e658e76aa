#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;

operations::Operation Operation(const std::string& id, std::string_view status,
                                std::chrono::nanoseconds created = {}) {
  operations::Operation op;
  op.id = id;
  op.type = std::string(operations::kTypeGameVersionDownload);
  op.title = "Downloading";
  op.status = std::string(status);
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
  EXPECT_EQ(list->front(), op);

  operations::Operation changed = op;
  changed.created_at = At(1h);
  changed.status = std::string(operations::kStatusFailed);
  changed.error_code = "DOWNLOAD_FAILED";
  changed.error_message = "boom";
  changed.finished_at = At(2s);
  changed.title_key.clear();
  ASSERT_TRUE(operations_->SaveOperation(ctx_, changed));
  operations::Operation read = operations_->ListOperations(ctx_, 10)->front();
  changed.created_at = At();
  EXPECT_EQ(read, changed);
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
  ASSERT_EQ(list->size(), 4u);
  for (const auto& op : *list) EXPECT_TRUE(op.title_params.empty()) << op.id;
}

TEST_F(OperationRowsTest, ListIsNewestFirstByTimeAndLimited) {
  // "...:05Z" sorts after "...:05.5Z" as text; the list must not.
  ASSERT_TRUE(
      operations_->SaveOperation(ctx_, Operation("whole", "completed")));
  ASSERT_TRUE(
      operations_->SaveOperation(ctx_, Operation("half", "completed", 500ms)));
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
  auto changed = operations_->ReconcileInterruptedOperations(
      ctx_, At(1h), errs::kOperationInterrupted,
      operations::kInterruptedMessage);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  auto list = operations_->ListOperations(ctx_, 10);
  ASSERT_TRUE(list);
  for (const auto& op : *list) {
    if (op.id == "c") {
      EXPECT_EQ(op, done);
      continue;
    }
    EXPECT_EQ(op.status, "failed");
    EXPECT_EQ(op.error_code, "OPERATION_INTERRUPTED");
    EXPECT_EQ(op.error_message, operations::kInterruptedMessage);
    EXPECT_EQ(op.finished_at, At(1h));
    EXPECT_EQ(op.bytes_per_second, 0);
    EXPECT_EQ(op.current_bytes, 10);
    EXPECT_EQ(op.progress, 0.25);
  }
}

TEST_F(OperationRowsTest, OnlyFinishedOperationsAreDeleted) {
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("r", "running")));
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("c", "completed")));
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("f", "failed")));
  ASSERT_TRUE(operations_->SaveOperation(ctx_, Operation("x", "cancelled")));
  auto running = operations_->DeleteFinishedOperation(ctx_, "r");
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().Text(),
            "OPERATION_NOT_FOUND: The finished operation was not found");
  ASSERT_TRUE(operations_->DeleteFinishedOperation(ctx_, "c"));
  EXPECT_EQ(operations_->ClearFinishedOperations(ctx_), 2);
  auto left = operations_->ListOperations(ctx_, 10);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().id, "r");
}

class SessionRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(
          instances_->SaveInstance(ctx_, sqlitetest::Instance(id, DataRoot())));
    }
  }

  void Session(const std::string& id, const std::string& instance,
               int64_t duration, std::chrono::nanoseconds started = {}) {
    sessions::PlaySession s = sqlitetest::Session(id, instance, At(started));
    s.ended_at = At(started + 1s);
    s.duration_sec = duration;
    ASSERT_TRUE(sessions_->SaveSession(ctx_, s));
  }
};

TEST_F(SessionRowsTest, StatisticsAndPlaytime) {
  auto empty = sessions_->SessionStatistics(ctx_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_playtime_seconds, 0);
  EXPECT_EQ(empty->launch_count, 0);
  EXPECT_FALSE(empty->most_played_instance_id);

  Session("1", "b", 30);
  Session("2", "a", 10);
  Session("3", "a", 20);
  Session("4", "c", 0);
  auto totals = sessions_->SessionStatistics(ctx_);
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->total_playtime_seconds, 60);
  EXPECT_EQ(totals->launch_count, 4);
  // a and b both have 30 seconds: the smaller id wins.
  EXPECT_EQ(totals->most_played_instance_id, "a");
  EXPECT_EQ(sessions_->InstancePlaytime(ctx_, "a"), 30);
  EXPECT_EQ(sessions_->InstancePlaytime(ctx_, "c"), 0);
  EXPECT_EQ(sessions_->InstancePlaytime(ctx_, "none"), 0);
}

TEST_F(SessionRowsTest, ListAndFinish) {
  Session("old", "a", 1, 0s);
  Session("new", "b", 1, 1500ms);
  Session("mid", "a", 1, 1s);
  auto all = sessions_->ListSessions(ctx_, "", 10);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& s : *all) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "mid", "old"}));
  EXPECT_EQ(sessions_->ListSessions(ctx_, "a", 1)->front().id, "mid");

  ASSERT_TRUE(sessions_->FinishSession(ctx_, "old", At(1h), 3, true, 77));
  ASSERT_TRUE(
      sessions_->FinishSession(ctx_, "no-such-session", At(), {}, false, 1));
  auto old = sessions_->ListSessions(ctx_, "a", 10)->back();
  EXPECT_EQ(old.ended_at, At(1h));
  EXPECT_EQ(old.exit_code, 3);
  EXPECT_TRUE(old.crashed);
  EXPECT_EQ(old.duration_sec, 77);
  EXPECT_FALSE(old.process_id);
}

TEST_F(SessionRowsTest, RecoverOpenSessions) {
  base::Time now = At(1h);
  auto open = [&](const std::string& id, std::chrono::nanoseconds started) {
    sessions::PlaySession s = sqlitetest::Session(id, "a", now + started);
    s.process_id = 4242;
    ASSERT_TRUE(sessions_->SaveSession(ctx_, s));
  };
  open("long-ago", -90700ms);
  open("in-future", 5s);
  Session("closed", "a", 12);
  RawExec(db_path_, "UPDATE instances SET status = 'running' WHERE id <> 'c'");

  ASSERT_TRUE(sessions_->RecoverOpenSessions(ctx_, now));
  std::map<std::string, sessions::PlaySession> by_id;
  auto list = sessions_->ListSessions(ctx_, "a", 10);
  ASSERT_TRUE(list);
  for (auto& s : *list) by_id[s.id] = s;
  // Whole seconds of both times: 04:04:05 minus 04:02:34.3 is 91.
  EXPECT_EQ(by_id["long-ago"].duration_sec, 91);
  EXPECT_EQ(by_id["in-future"].duration_sec, 0);
  for (const char* id : {"long-ago", "in-future"}) {
    EXPECT_EQ(by_id[id].ended_at, now) << id;
    EXPECT_TRUE(by_id[id].crashed) << id;
    EXPECT_TRUE(by_id[id].recovered) << id;
    EXPECT_EQ(by_id[id].process_id, 4242) << id;
  }
  EXPECT_FALSE(by_id["closed"].recovered);
  EXPECT_EQ(by_id["closed"].duration_sec, 12);
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM instances WHERE "
                     "status = 'ready'"),
            3);
}

TEST_F(SessionRowsTest, RecoveryToleratesAnUnreadableStartTime) {
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("s", "a")));
  RawExec(db_path_, "UPDATE play_sessions SET started_at = 'garbage'");
  ASSERT_TRUE(sessions_->RecoverOpenSessions(ctx_, At()));
  auto read = sessions_->ListSessions(ctx_, "", 1)->front();
  EXPECT_EQ(read.duration_sec, 0);
  EXPECT_TRUE(read.recovered);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
