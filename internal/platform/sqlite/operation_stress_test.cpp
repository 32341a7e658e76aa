// The operation manager over the stored rows and over the in-memory fake,
// with many operations started and cancelled from several threads at once;
// run it under ThreadSanitizer (the tsan preset) as well.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "base/id.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::operations {
namespace {

// Selects the repository under test, so that both stores face the same load.
enum class StoreKind { kMemory, kSqlite };

std::string StoreName(StoreKind kind) {
  return kind == StoreKind::kMemory ? "Memory" : "Sqlite";
}

// The folder matters for SQLite alone. A failed open records the failure and returns null, which
// the test asserts on.
std::shared_ptr<Repository> OpenRepository(StoreKind kind,
                                           const std::string& folder) {
  if (kind == StoreKind::kMemory) return std::make_shared<MemoryRepository>();
  auto database = platform::sqlite::Database::Open(folder + "/kestrune.db");
  EXPECT_TRUE(database) << database.error().Text();
  if (!database) return nullptr;
  return std::make_shared<platform::sqlite::OperationRows>(*database);
}

using namespace std::chrono_literals;

constexpr int kThreads = 8;
constexpr int kPerThread = 25;  // 200 operations

// Runs briefly, watching its context; ends with exactly one terminal event:
// "operation:completed", or "operation:updated" with status "cancelled".
Work<std::string> BriefWork(Manager& manager, Operation op,
                            std::chrono::microseconds length) {
  // The operation is copied into the work, and mutable lets the work change that copy. The manager
  // is held by reference and must outlive the work.
  return [&manager, op, length](
             const base::Context& ctx) mutable -> base::Result<std::string> {
    // Work cancelled before it begins skips the running state and goes straight to the cancelled
    // ending.
    if (!ctx.Err()) {
      op.status = std::string(kStatusRunning);
      manager.SaveBestEffort(op, kEventUpdated);
      ctx.SleepFor(length);
    }
    op.finished_at = base::Now();
    // The context is checked once here, and that decides the ending. A cancel arriving after this
    // check changes nothing: the work still completes, so the two endings cannot both be
    // published.
    if (ctx.Err()) {
      op.status = std::string(kStatusCancelled);
      manager.SaveBestEffort(op, kEventUpdated);
      return base::Fail(ctx.Err());
    }
    op.status = std::string(kStatusCompleted);
    op.progress = 1;
    manager.SaveBestEffort(op, kEventCompleted);
    return op.id;
  };
}

// Pairs an accepted operation with its future, so the result can later be matched to the events
// for that id.
struct Started {
  std::string id;
  Future<std::string> future;
};

class ManagerStressTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(ManagerStressTest, ConcurrentStartsAndCancelsLoseNoTerminalEvent) {
  testsupport::TextTempDir dir;
  std::shared_ptr<Repository> repo = OpenRepository(GetParam(), dir.path());
  ASSERT_NE(repo, nullptr);
  events::RecordingPublisher publisher;
  ThreadOwner owner;
  Manager manager(*repo, owner, &publisher);

  std::mutex mu;
  std::vector<Started> started;
  std::vector<std::string> refused;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeded by thread number: each thread draws the same sequence in every run, though the
      // interleaving between threads still varies.
      std::mt19937 rng(t);
      // The keyed starts are i = 0, 3, 6 up to 24, nine a thread and 72 in all. They share four
      // keys, since i % 4 gives 0, 3, 2, 1 for i = 0, 3, 6, 9.
      for (int i = 0; i < kPerThread; ++i) {
        Operation op;
        op.id = base::NewId();
        op.type = "game_version_download";
        op.title = "Downloading Vintage Story 1." + std::to_string(i);
        op.status = std::string(kStatusQueued);
        op.created_at = base::Now();
        // A few shared keys, so that some starts are refused meanwhile.
        std::string key = i % 3 == 0 ? "game-version:" + std::to_string(i % 4)
                                     : std::string();
        // From 0 to 2999 microseconds, short enough for some work to end before its cancel
        // arrives.
        auto length = std::chrono::microseconds(rng() % 3000);
        auto future =
            manager.Start<std::string>(base::Context::Background(), op, key,
                                       BriefWork(manager, op, length));
        if (!future) {
          // ASSERT leaves just this thread's lambda, not the test. The operation is then in
          // neither list, so the total checked after the joins falls short too.
          ASSERT_TRUE(base::Is(future.error(), kErrOperationKeyActive))
              << future.error().Text();
          std::scoped_lock lock(mu);
          refused.push_back(op.id);
          continue;
        }
        // About half the operations are cancelled, and half of those after a wait of half the
        // work's length, so cancels land both early and in mid-run.
        if (rng() % 2 == 0) {
          if (rng() % 2 == 0) std::this_thread::sleep_for(length / 2);
          base::Status cancelled = manager.Cancel(op.id);
          if (!cancelled) {
            // The work may already have ended when Cancel is called, so not found is an accepted
            // answer; any other error is not.
            ASSERT_EQ(errs::CodeOf(cancelled.error()), errs::kOperationNotFound)
                << cancelled.error().Text();
          }
        }
        // Locked just for the append, so the Start and Cancel calls of different threads really
        // overlap.
        std::scoped_lock lock(mu);
        started.push_back({op.id, *future});
      }
    });
  }
  // After these joins the two lists are read without the mutex.
  for (std::thread& t : threads) t.join();

  std::map<std::string, std::string> outcome;  // id -> terminal status
  for (const Started& s : started) {
    base::Result<std::string> result =
        s.future.Get(base::Context::Background());
    // The future's result sets the expected final status, whether or not a cancel was sent, since
    // a cancel can come too late.
    outcome[s.id] =
        result ? std::string(kStatusCompleted) : std::string(kStatusCancelled);
    if (result) {
      EXPECT_EQ(*result, s.id);
    } else {
      EXPECT_TRUE(base::Is(result.error(), base::kCanceled));
    }
  }
  // Waits for the workers before the events are read, so none is still publishing.
  owner.JoinAll();
  // 8 threads with 25 starts each: all 200 must be either started or refused.
  ASSERT_EQ(started.size() + refused.size(), size_t{kThreads * kPerThread});

  std::map<std::string, int> created, terminal;
  std::map<std::string, std::string> terminal_status;
  for (const auto& e : publisher.Events()) {
    std::string id = e.payload["id"];
    std::string status = e.payload["status"];
    if (e.name == kEventCreated) ++created[id];
    // Counted by status and not by event name, because a cancelled ending is published as an
    // ordinary update.
    if (operations::IsFinishedStatus(status)) {
      ++terminal[id];
      terminal_status[id] = status;
    }
  }
  for (const Started& s : started) {
    EXPECT_EQ(created[s.id], 1) << s.id;
    EXPECT_EQ(terminal[s.id], 1) << s.id;
    // The published status must agree with what the future told its caller.
    EXPECT_EQ(terminal_status[s.id], outcome[s.id]) << s.id;
  }
  // A refused start must leave no trace among the events, neither created nor finished.
  for (const std::string& id : refused) {
    EXPECT_EQ(created.count(id), 0u) << id;
    EXPECT_EQ(terminal.count(id), 0u) << id;
  }
  auto cleared = manager.Clear(base::Context::Background());
  ASSERT_TRUE(cleared);
  // Checks the stored side: each started operation was saved with a finished status, and no
  // refused one left a finished row.
  EXPECT_EQ(*cleared, static_cast<int64_t>(started.size()));
}

INSTANTIATE_TEST_SUITE_P(Stores, ManagerStressTest,
                         ::testing::Values(StoreKind::kMemory,
                                           StoreKind::kSqlite),
                         [](const auto& info) {
                           // Names the test instances after the store, so a failure shows which
                           // one it was.
                           return StoreName(info.param);
                         });

}  // namespace
}  // namespace kestrune::operations
