// The stored play-session rows: the repository contract, and what only the
// database holds (instance statuses, texts written by other programs).
#include "internal/platform/sqlite/session_rows.hpp"

#include <gtest/gtest.h>

#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/sessions/repository_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;

// Every repository gets a database of its own, with the instances and the
// game version its sessions refer to.
using SqliteFactory =
    sqlitetest::RowsFactory<sessions::Repository, SessionRows,
                            sqlitetest::Refers::kInstances>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::sessions {
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, SessionRepositoryContract,
                               platform::sqlite::SqliteFactory);
}  // namespace kestrune::sessions

namespace kestrune::platform::sqlite {
namespace {

class SessionRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(
          instances_->SaveInstance(ctx_, sqlitetest::Instance(id, DataRoot())));
    }
  }
};

TEST_F(SessionRowsTest, RecoverySetsRunningInstancesReady) {
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("s", "a")));
  RawExec(db_path_, "UPDATE instances SET status = 'running' WHERE id <> 'c'");
  ASSERT_TRUE(sessions_->RecoverOpenSessions(ctx_, At(90s), {}));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM instances WHERE status = 'ready'"),
            3);
  EXPECT_EQ(sessions_->ListSessions(ctx_, "a", 1)->front().duration_sec, 90);
}

TEST_F(SessionRowsTest, RecoveryKeepsTheSessionsOfGamesThatStillRun) {
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("live", "a")));
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("gone", "b")));
  ASSERT_TRUE(sessions_->RecoverOpenSessions(ctx_, At(90s), {"live"}));
  auto live = sessions_->ListSessions(ctx_, "a", 1)->front();
  EXPECT_FALSE(live.ended_at.has_value());
  EXPECT_FALSE(live.recovered);
  EXPECT_TRUE(sessions_->ListSessions(ctx_, "b", 1)->front().recovered);
}

TEST_F(SessionRowsTest, RecoveryToleratesAnUnreadableStartTime) {
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("s", "a")));
  RawExec(db_path_, "UPDATE play_sessions SET started_at = 'garbage'");
  ASSERT_TRUE(sessions_->RecoverOpenSessions(ctx_, At(), {}));
  auto read = sessions_->ListSessions(ctx_, "", 1)->front();
  EXPECT_EQ(read.duration_sec, 0);
  EXPECT_TRUE(read.recovered);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
