#include "internal/platform/sqlite/database.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/platform/sqlite/migrations.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using sqlitetest::At;

class StoreLifecycleTest : public sqlitetest::StoreTest {};

TEST_F(StoreLifecycleTest, ClosedStoreAnswersEveryMethodWithAnError) {
  ASSERT_TRUE(
      versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
  ASSERT_TRUE(db_->Close());
  ASSERT_TRUE(db_->Close());  // a second close is harmless

  auto expect_closed = [](const base::Error& err) {
    EXPECT_TRUE(base::Is(err, kErrStoreClosed)) << err.Text();
  };
  expect_closed(versions_->ListVersions(ctx_).error());
  expect_closed(instances_->GetInstance(ctx_, "x").error());
  expect_closed(
      instances_->SaveInstance(ctx_, sqlitetest::Instance("a", DataRoot()))
          .error());
  expect_closed(accounts_->SetDefaultAccount(ctx_, "a").error());
  expect_closed(sessions_->RecoverOpenSessions(ctx_, At(), {}).error());
  expect_closed(settings_->GetSettings(ctx_).error());
  expect_closed(operations_->ListOperations(ctx_, 1).error());
  expect_closed(db_->RelocatePaths(ctx_, "/a", "/b").error());
  expect_closed(news_->LoadNewsState(ctx_).error());
  expect_closed(recovery_->GetLastKnownGood(ctx_, "i").error());
}

TEST_F(StoreLifecycleTest, CloseWaitsForAWorkerAndLaterCallsFailCleanly) {
  // A background worker that outlives the window keeps calling; once the
  // store is closed it must get errors, never a freed handle.
  std::atomic<bool> closed_seen = false;
  std::jthread worker([&, instances = instances_] {
    while (!closed_seen) {
      auto list = instances->ListInstances({});
      if (!list) closed_seen = base::Is(list.error(), kErrStoreClosed);
    }
  });
  ASSERT_TRUE(db_->Close());
  worker.join();
  EXPECT_TRUE(closed_seen);
}

TEST_F(StoreLifecycleTest, ConcurrentCallersShareTheOneConnection) {
  // Transactions from many threads must not interleave on the connection:
  // each SaveAccountAndSelect leaves exactly one default behind.
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> failures = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          std::string id = std::to_string(t) + "-" + std::to_string(r);
          if (!accounts_->SaveAccountAndSelect(
                  ctx_, sqlitetest::Account(id, "Name " + id), true)) {
            ++failures;
          }
          auto list = accounts_->ListAccounts(ctx_);
          if (!list || list->empty() || !list->front().is_default) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  auto list = accounts_->ListAccounts(ctx_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), size_t{kThreads * kRounds});
  int defaults = 0;
  for (const auto& account : *list) defaults += account.is_default ? 1 : 0;
  EXPECT_EQ(defaults, 1);
}

TEST_F(StoreLifecycleTest, CancelledContextRunsNothing) {
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  cancel();
  auto saved =
      versions_->SaveVersion(ctx, sqlitetest::Version("v1", DataRoot()));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(base::IsCancellation(saved.error()));
  EXPECT_TRUE(versions_->ListVersions(ctx_)->empty());
}

TEST_F(StoreLifecycleTest, ReopenKeepsDataAndAppliesNothing) {
  ASSERT_TRUE(
      versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
  ASSERT_TRUE(db_->Close());
  auto reopened = Database::Open(db_path_);
  ASSERT_TRUE(reopened) << reopened.error().Text();
  EXPECT_EQ(VersionRows(*reopened).ListVersions(ctx_)->size(), 1u);
  EXPECT_EQ(
      sqlitetest::RawCount(db_path_, "SELECT COUNT(*) FROM schema_migrations"),
      kSchemaVersion);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
