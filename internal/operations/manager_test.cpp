#include "internal/operations/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include "base/id.hpp"
#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/operations/operations_testing.hpp"

namespace kestrune::operations {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class Outcome { kSucceed, kFail, kAwaitCancel };

// What an owning service does with its record, step by step: running,
// progress, then completed or failed; on cancellation it saves the record
// without event, deletes it from the history and announces the removal
// (as the package import and the game-version installations do).
Work<int> OwnerWork(Manager& manager, Operation op, Outcome outcome,
                    std::latch* running = nullptr) {
  return [&manager, op, outcome,
          running](const base::Context& ctx) mutable -> base::Result<int> {
    auto cancelled = [&]() -> base::Result<int> {
      op.status = std::string(kStatusCancelled);
      op.finished_at = base::Now();
      op.bytes_per_second = 0;
      manager.SaveBestEffort(op, "");
      if (auto deleted = manager.Delete(base::Context::Background(), op.id);
          !deleted) {
        return base::Fail(deleted.error());
      }
      manager.Publish(kEventRemoved, RemovedPayload(op.id));
      return base::Fail(ctx.Err());
    };
    if (ctx.Err()) return cancelled();
    op.status = std::string(kStatusRunning);
    op.started_at = base::Now();
    manager.SaveBestEffort(op, kEventUpdated);
    op.progress = 0.5;
    op.current_bytes = 512;
    manager.Publish(kEventProgress, op);
    switch (outcome) {
      case Outcome::kSucceed:
        op.status = std::string(kStatusCompleted);
        op.progress = 1;
        op.finished_at = base::Now();
        manager.SaveBestEffort(op, kEventCompleted);
        return 42;
      case Outcome::kFail:
        op.status = std::string(kStatusFailed);
        op.error_code = std::string(errs::kPackageInvalid);
        op.error_message = "The package has no manifest";
        op.finished_at = base::Now();
        manager.SaveBestEffort(op, kEventFailed);
        return base::Fail(
            errs::New(errs::kPackageInvalid, "The package has no manifest"));
      case Outcome::kAwaitCancel:
        if (running) running->count_down();
        ctx.SleepFor(1h);
        return cancelled();
    }
    return 0;
  };
}

class ManagerFixture {
 protected:
  ManagerFixture()
      : repo_(std::make_shared<MemoryRepository>()),
        manager_(*repo_, owner_, &publisher_) {}
  ~ManagerFixture() { owner_.JoinAll(); }

  std::vector<std::string> NamesFor(std::string_view id) const {
    std::vector<std::string> names;
    for (const auto& e : publisher_.Events()) {
      if (e.payload.value("id", "") == id) names.push_back(e.name);
    }
    return names;
  }

  size_t Stored() {
    auto listed = manager_.List(base::Context::Background());
    EXPECT_TRUE(listed) << listed.error().Text();
    return listed ? listed->size() : 0;
  }

  std::shared_ptr<MemoryRepository> repo_;
  events::RecordingPublisher publisher_;
  ThreadOwner owner_;
  Manager manager_;
};

// The manager over the in-memory repository; the repository contract keeps
// that one and the stored rows alike.
class ManagerTest : public ManagerFixture, public ::testing::Test {
 protected:
  MemoryRepository& memory() { return *repo_; }
};

enum class CancelAt { kNever, kBeforeStart, kWhileRunning };

struct SequenceCase {
  const char* name;
  Outcome outcome;
  CancelAt cancel_at;
  std::vector<std::string> events;
  std::string_view error_code;  // of the future; "" for success
  bool cancelled;               // the future holds the cancellation
};

class SequenceTest : public ManagerFixture,
                     public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, PublishesTheOwnersStepsInOrder) {
  const SequenceCase& c = GetParam();
  Operation op = NewOperation();
  std::latch running(1);
  if (c.cancel_at == CancelAt::kBeforeStart) owner_.Hold(true);

  auto future =
      manager_.Start<int>(base::Context::Background(), op, kSampleKey,
                          OwnerWork(manager_, op, c.outcome, &running));
  ASSERT_TRUE(future) << future.error().Text();

  base::Status cancel_status;
  if (c.cancel_at == CancelAt::kBeforeStart) {
    // Cancel marks the entry and then blocks until the work returns: the
    // held worker starts in between.
    std::latch marked(1);
    manager_.SetCancelMarkedHookForTesting([&marked] { marked.count_down(); });
    std::thread canceller([&] { cancel_status = manager_.Cancel(op.id); });
    marked.wait();
    owner_.RunHeld();
    canceller.join();
  } else if (c.cancel_at == CancelAt::kWhileRunning) {
    running.wait();
    cancel_status = manager_.Cancel(op.id);
  }
  EXPECT_TRUE(cancel_status) << cancel_status.error().Text();

  base::Result<int> result = future->Get(base::Context::Background());
  if (c.cancelled) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(base::Is(result.error(), base::kCanceled));
  } else if (!c.error_code.empty()) {
    ASSERT_FALSE(result);
    EXPECT_EQ(errs::CodeOf(result.error()), c.error_code);
  } else {
    ASSERT_TRUE(result) << result.error().Text();
    EXPECT_EQ(*result, 42);
  }
  EXPECT_EQ(NamesFor(op.id), c.events);
  EXPECT_EQ(Stored(), c.cancelled ? 0u : 1u)
      << "a cancelled import is removed from the history";
}

const std::string kC(kEventCreated), kU(kEventUpdated), kP(kEventProgress),
    kDone(kEventCompleted), kF(kEventFailed), kR(kEventRemoved);

const SequenceCase kSequences[] = {
    {"Completed",
     Outcome::kSucceed,
     CancelAt::kNever,
     {kC, kU, kP, kDone},
     "",
     false},
    {"Failed",
     Outcome::kFail,
     CancelAt::kNever,
     {kC, kU, kP, kF},
     errs::kPackageInvalid,
     false},
    {"CancelledBeforeStart",
     Outcome::kAwaitCancel,
     CancelAt::kBeforeStart,
     {kC, kR},
     "",
     true},
    {"CancelledWhileRunning",
     Outcome::kAwaitCancel,
     CancelAt::kWhileRunning,
     {kC, kU, kP, kR},
     "",
     true},
};

INSTANTIATE_TEST_SUITE_P(Operations, SequenceTest,
                         ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return info.param.name; });

TEST_F(ManagerTest, PayloadsCarryTheRecordUnderItsKeys) {
  Operation op = NewOperation("game_version_download");
  op.resource_id = "1.20.4";
  op.title_params = {{"name", "1.20.4"}};
  op.total_bytes = 1000;
  auto future = manager_.Start<int>(base::Context::Background(), op, "",
                                    OwnerWork(manager_, op, Outcome::kFail));
  ASSERT_TRUE(future);
  (void)future->Get(base::Context::Background());

  auto events = publisher_.Events();
  ASSERT_EQ(events.size(), 4u);
  const auto& created = events[0].payload;
  std::set<std::string> keys;
  for (auto it = created.begin(); it != created.end(); ++it) {
    keys.insert(it.key());
  }
  EXPECT_EQ(keys, (std::set<std::string>{
                      "id", "type", "resourceId", "title", "titleKey",
                      "titleParams", "status", "progress", "currentBytes",
                      "totalBytes", "bytesPerSecond", "createdAt"}));
  EXPECT_EQ(created["status"], "queued");
  EXPECT_EQ(created["titleParams"]["name"], "1.20.4");
  EXPECT_EQ(created["createdAt"], base::FormatRFC3339Nano(op.created_at));

  const auto& failed = events[3].payload;
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["errorCode"], "PACKAGE_INVALID");
  EXPECT_EQ(failed["errorMessage"], "The package has no manifest");
  EXPECT_TRUE(failed.contains("startedAt"));
  EXPECT_TRUE(failed.contains("finishedAt"));
  EXPECT_EQ(events[2].payload["currentBytes"], 512);
}

TEST_F(ManagerTest, ActiveKeyIsRefusedAndSavesNothingUntilFreed) {
  Operation first = NewOperation();
  std::latch running(1);
  auto future = manager_.Start<int>(
      base::Context::Background(), first, kSampleKey,
      OwnerWork(manager_, first, Outcome::kAwaitCancel, &running));
  ASSERT_TRUE(future);
  running.wait();
  const size_t stored = Stored();
  const size_t events = publisher_.Events().size();

  Operation second = NewOperation();
  auto refused = manager_.Start<int>(
      base::Context::Background(), second, kSampleKey,
      OwnerWork(manager_, second, Outcome::kSucceed));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), kErrOperationKeyActive));
  EXPECT_EQ(refused.error().Text(), "operation key is already active");
  EXPECT_EQ(Stored(), stored);
  EXPECT_EQ(publisher_.Events().size(), events);

  auto unkeyed =
      manager_.Start<int>(base::Context::Background(), second, "",
                          OwnerWork(manager_, second, Outcome::kSucceed));
  ASSERT_TRUE(unkeyed) << "an empty key never conflicts";

  ASSERT_TRUE(manager_.Cancel(first.id));
  (void)future->Get(base::Context::Background());
  Operation third = NewOperation();
  auto again = manager_.Start<int>(
      base::Context::Background(), third, kSampleKey,
      OwnerWork(manager_, third, Outcome::kSucceed));
  ASSERT_TRUE(again) << "the key is free once the future has its result";
  EXPECT_EQ(*again->Get(base::Context::Background()), 42);
}

TEST_F(ManagerTest, FailedFirstSaveReleasesTheKeyAndSendsNothing) {
  memory().SetFailSaves(true);
  Operation op = NewOperation();
  auto failed =
      manager_.Start<int>(base::Context::Background(), op, kSampleKey,
                          OwnerWork(manager_, op, Outcome::kSucceed));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "disk full");
  EXPECT_THAT(publisher_.Events(), IsEmpty());

  memory().SetFailSaves(false);
  auto retried =
      manager_.Start<int>(base::Context::Background(), op, kSampleKey,
                          OwnerWork(manager_, op, Outcome::kSucceed));
  ASSERT_TRUE(retried);
  EXPECT_TRUE(retried->Get(base::Context::Background()));
}

TEST_F(ManagerTest, RefusedWorkerKeepsTheRecordAndFreesTheKey) {
  owner_.Refuse(true);
  Operation op = NewOperation();
  auto refused =
      manager_.Start<int>(base::Context::Background(), op, kSampleKey,
                          OwnerWork(manager_, op, Outcome::kSucceed));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "application lifecycle is not running");
  EXPECT_EQ(errs::Find(refused.error()), nullptr);
  EXPECT_THAT(NamesFor(op.id), ElementsAre(kC));
  auto listed = manager_.List(base::Context::Background());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].status, "queued");
  EXPECT_EQ(errs::CodeOf(manager_.Cancel(op.id).error()),
            errs::kOperationNotFound);

  owner_.Refuse(false);
  Operation next = NewOperation();
  EXPECT_TRUE(
      manager_.Start<int>(base::Context::Background(), next, kSampleKey,
                          OwnerWork(manager_, next, Outcome::kSucceed)));
}

TEST_F(ManagerTest, WorkForgottenBeforeItsWorkerStartsNeverRuns) {
  owner_.Hold(true);
  Operation op = NewOperation();
  std::atomic<bool> ran{false};
  auto future =
      manager_.Start<int>(base::Context::Background(), op, kSampleKey,
                          [&](const base::Context&) -> base::Result<int> {
                            ran = true;
                            return 1;
                          });
  ASSERT_TRUE(future);
  op.status = std::string(kStatusCancelled);
  ASSERT_TRUE(manager_.Save(base::Context::Background(), op, ""));
  ASSERT_TRUE(manager_.Delete(base::Context::Background(), op.id));
  owner_.RunHeld();

  base::Result<int> result = future->Get(base::Context::Background());
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), base::kCanceled));
  EXPECT_FALSE(ran);
  Operation next = NewOperation();
  EXPECT_TRUE(manager_.Start<int>(base::Context::Background(), next,
                                  kSampleKey,
                                  OwnerWork(manager_, next, Outcome::kSucceed)))
      << "the key was released";
}

TEST_F(ManagerTest, CancelReportsHowTheWorkEnded) {
  // Work that ends with another failure after a cancel did not clean up.
  std::latch running(1);
  Operation op = NewOperation();
  auto future = manager_.Start<int>(
      base::Context::Background(), op, "",
      [&](const base::Context& ctx) -> base::Result<int> {
        running.count_down();
        ctx.SleepFor(1h);
        return base::Fail("remove staging folder: permission denied");
      });
  ASSERT_TRUE(future);
  running.wait();
  base::Status cancelled = manager_.Cancel(op.id);
  ASSERT_FALSE(cancelled);
  const errs::AppError* app = errs::Find(cancelled.error());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->code, errs::kFilePermissionDenied);
  EXPECT_EQ(app->message, "Could not fully clean up the cancelled operation");
  EXPECT_EQ(app->cause.Text(), "remove staging folder: permission denied");

  base::Status again = manager_.Cancel(op.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(),
            "OPERATION_NOT_FOUND: The operation is no longer running");
  EXPECT_EQ(errs::CodeOf(manager_.Cancel("unknown").error()),
            errs::kOperationNotFound);
}

TEST_F(ManagerTest, FutureWaitEndsAtOnceWithACancelledContext) {
  std::latch running(1);
  Operation op = NewOperation();
  auto future = manager_.Start<int>(
      base::Context::Background(), op, "",
      OwnerWork(manager_, op, Outcome::kAwaitCancel, &running));
  ASSERT_TRUE(future);
  running.wait();
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();
  base::Result<int> waited = future->Get(ctx);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(base::Is(waited.error(), base::kCanceled));
  EXPECT_FALSE(future->Ready()) << "the work goes on";

  base::Status wait_status = manager_.Wait(ctx, op.id);
  ASSERT_FALSE(wait_status);
  EXPECT_TRUE(base::Is(wait_status.error(), base::kCanceled));

  ASSERT_TRUE(manager_.Cancel(op.id));
  EXPECT_FALSE(future->Get(base::Context::Background()));
  EXPECT_EQ(
      errs::CodeOf(manager_.Wait(base::Context::Background(), "nope").error()),
      errs::kOperationNotFound);
}

TEST_F(ManagerTest, DeleteAndClearTouchOnlyFinishedOperations) {
  base::Status blank = manager_.Delete(base::Context::Background(), "  \t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(),
            "VALIDATION_ERROR: Select an operation to delete");

  std::latch running(1);
  Operation live = NewOperation();
  auto future = manager_.Start<int>(
      base::Context::Background(), live, "",
      OwnerWork(manager_, live, Outcome::kAwaitCancel, &running));
  ASSERT_TRUE(future);
  running.wait();
  base::Status deleted = manager_.Delete(base::Context::Background(), live.id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Text(),
            "OPERATION_NOT_FOUND: The finished operation was not found");

  auto cleared = manager_.Clear(base::Context::Background());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 0);
  EXPECT_TRUE(manager_.Cancel(live.id))
      << "clearing forgets no entry of running work";

  Operation done = NewOperation();
  auto finished =
      manager_.Start<int>(base::Context::Background(), done, "",
                          OwnerWork(manager_, done, Outcome::kSucceed));
  ASSERT_TRUE(finished);
  (void)finished->Get(base::Context::Background());
  EXPECT_TRUE(
      manager_.Delete(base::Context::Background(), " " + done.id + " "));
  EXPECT_THAT(*manager_.List(base::Context::Background()), IsEmpty());
}

TEST_F(ManagerTest, ReconcileMarksLeftoversInterrupted) {
  base::Time created = base::Now();
  Operation queued = NewOperation(), running = NewOperation(),
            completed = NewOperation();
  running.status = std::string(kStatusRunning);
  running.bytes_per_second = 4096;
  completed.status = std::string(kStatusCompleted);
  for (Operation* op : {&queued, &running, &completed}) {
    op->created_at = created;
    ASSERT_TRUE(manager_.Save(base::Context::Background(), *op, ""));
  }
  base::Time now = created + 5s;
  auto count = manager_.ReconcileInterrupted(base::Context::Background(), now);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 2);
  auto listed = manager_.List(base::Context::Background());
  ASSERT_TRUE(listed);
  for (const Operation& op : *listed) {
    if (op.id == completed.id) {
      EXPECT_EQ(op, completed);
      continue;
    }
    EXPECT_EQ(op.status, "failed");
    EXPECT_EQ(op.error_code, "OPERATION_INTERRUPTED");
    EXPECT_EQ(op.error_message,
              "The operation was interrupted when the launcher closed");
    EXPECT_EQ(op.finished_at, now);
    EXPECT_EQ(op.bytes_per_second, 0);
  }
  EXPECT_THAT(publisher_.Events(), IsEmpty());
}

TEST_F(ManagerTest, SaveBestEffortSendsNothingWhenTheSaveFails) {
  Operation op = NewOperation();
  memory().SetFailSaves(true);
  manager_.SaveBestEffort(op, kEventCompleted);
  manager_.Persist(op);
  EXPECT_THAT(publisher_.Events(), IsEmpty());
  base::Status saved =
      manager_.Save(base::Context::Background(), op, kEventCreated);
  EXPECT_FALSE(saved);
  EXPECT_THAT(publisher_.Events(), IsEmpty());
}

TEST(ManagerWithoutPublisherTest, RunsWorkSilently) {
  MemoryRepository repo;
  ThreadOwner owner;
  Manager manager(repo, owner, nullptr);
  Operation op = NewOperation();
  auto future = manager.Start<int>(base::Context::Background(), op, "",
                                   OwnerWork(manager, op, Outcome::kSucceed));
  ASSERT_TRUE(future);
  EXPECT_EQ(*future->Get(base::Context::Background()), 42);
  owner.JoinAll();
}

TEST(CheckpointThrottleTest, AllowsOneCheckpointPerInterval) {
  CheckpointThrottle throttle(250ms);
  auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_TRUE(throttle.Due(t0));
  EXPECT_FALSE(throttle.Due(t0 + 100ms));
  EXPECT_FALSE(throttle.Due(t0 + 249ms));
  EXPECT_TRUE(throttle.Due(t0 + 250ms));
  EXPECT_FALSE(throttle.Due(t0 + 400ms));
  EXPECT_TRUE(throttle.Due(t0 + 600ms));
}

}  // namespace
}  // namespace kestrune::operations
