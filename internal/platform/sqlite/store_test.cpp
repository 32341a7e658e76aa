/*
 * Exercises the life of a store from open to close, including use from several threads. The tests
 * call the public methods and rely on the two checks made before any statement runs: whether the
 * store is closed and whether the context is cancelled. Where the file itself matters, it is
 * opened again or counted by a raw query. The threaded tests give meaningful results only if the
 * threads are joined before the final checks.
 */
#include "internal/platform/sqlite/store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/platform/sqlite/records_test_support.hpp"

namespace kestrune::platform::sqlite {
namespace {

using testing::At;

class StoreLifecycleTest : public testing::StoreTest {};

TEST_F(StoreLifecycleTest, ClosedStoreAnswersEveryMethodWithAnError) {
  ASSERT_TRUE(store_->SaveVersion(ctx_, testing::Version("v1", DataRoot())));
  ASSERT_TRUE(store_->Close());
  ASSERT_TRUE(store_->Close());  // a second close is harmless

  // Checks the identity of the error and not just that there is one, since callers such as the
  // worker below decide by it whether to stop.
  auto expect_closed = [](const base::Error& err) {
    EXPECT_TRUE(base::Is(err, kErrStoreClosed)) << err.Text();
  };
  // A sample from each kind of method: reads, writes, transactions and the path rewrite.
  expect_closed(store_->ListVersions(ctx_).error());
  expect_closed(store_->GetInstance(ctx_, "x").error());
  expect_closed(
      store_->SaveInstance(ctx_, testing::Instance("a", DataRoot())).error());
  expect_closed(store_->SetDefaultAccount(ctx_, "a").error());
  expect_closed(store_->RecoverOpenSessions(ctx_, At()).error());
  expect_closed(store_->GetSettings(ctx_).error());
  expect_closed(store_->ListOperations(ctx_, 1).error());
  expect_closed(store_->RelocatePaths(ctx_, "/a", "/b").error());
  expect_closed(store_->LoadNewsState(ctx_).error());
  expect_closed(store_->GetLastKnownGood(ctx_, "i").error());
}

TEST_F(StoreLifecycleTest, CloseWaitsForAWorkerAndLaterCallsFailCleanly) {
  // A background worker that outlives the window keeps calling; once the
  // store is closed it must get errors, never a freed handle.
  std::atomic<bool> closed_seen = false;
  // The lambda copies the shared_ptr, so the worker keeps the store alive by itself, as a real
  // background task would.
  std::jthread worker([&, store = store_] {
    while (!closed_seen) {
      auto list = store->ListInstances({});
      // Only kErrStoreClosed ends the loop; after any other error the worker tries again.
      if (!list) closed_seen = base::Is(list.error(), kErrStoreClosed);
    }
  });
  // Close may arrive while a ListInstances call is running. It has to wait for the lock, so that
  // call finishes on a live connection and the next one gets the error.
  ASSERT_TRUE(store_->Close());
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
    // The inner block matters: leaving it destroys the jthreads, which joins them, so `failures`
    // is final when it is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is copied because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          // Thread and round make each id unique, for example "3-17", so no save replaces
          // another's account.
          std::string id = std::to_string(t) + "-" + std::to_string(r);
          if (!store_->SaveAccountAndSelect(
                  ctx_, testing::Account(id, "Name " + id), true)) {
            ++failures;
          }
          auto list = store_->ListAccounts(ctx_);
          // Another thread may have selected its own account in the meantime, so the check asks
          // for some default in front and not for this one.
          if (!list || list->empty() || !list->front().is_default) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  auto list = store_->ListAccounts(ctx_);
  ASSERT_TRUE(list);
  // 8 threads with 25 rounds each leave 200 accounts.
  EXPECT_EQ(list->size(), size_t{kThreads * kRounds});
  int defaults = 0;
  for (const auto& account : *list) defaults += account.is_default ? 1 : 0;
  EXPECT_EQ(defaults, 1);
}

TEST_F(StoreLifecycleTest, CancelledContextRunsNothing) {
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  cancel();
  auto saved = store_->SaveVersion(ctx, testing::Version("v1", DataRoot()));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(base::IsCancellation(saved.error()));
  // Reads with the original context, since the cancelled one would fail before showing whether a
  // row was written.
  EXPECT_TRUE(store_->ListVersions(ctx_)->empty());
}

TEST_F(StoreLifecycleTest, ReopenKeepsDataAndAppliesNothing) {
  ASSERT_TRUE(store_->SaveVersion(ctx_, testing::Version("v1", DataRoot())));
  ASSERT_TRUE(store_->Close());
  auto reopened = SqliteStore::Open(db_path_);
  ASSERT_TRUE(reopened) << reopened.error().Text();
  EXPECT_EQ((*reopened)->ListVersions(ctx_)->size(), 1u);
  // Opening again must leave the number of recorded migrations at 13; a new migration changes this
  // figure.
  EXPECT_EQ(
      testing::RawCount(db_path_, "SELECT COUNT(*) FROM schema_migrations"),
      13);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
