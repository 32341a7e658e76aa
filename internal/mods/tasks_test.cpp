/*
 * Drives the registry through its public methods with a recording publisher in place of a real
 * one. The single-threaded tests follow a release through begin, claim, cancel and release, and
 * check refusals by their exact error text. Another compares recorded events in the order they
 * were emitted. The last runs many threads over a few shared keys and checks that no shared key
 * stays held.
 */
#include "internal/mods/tasks.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"

namespace kestrune::mods {
namespace {

class ModTaskManagerTest : public ::testing::Test {
 protected:
  base::Context ctx_ = base::Context::Background();
  events::RecordingPublisher events_;
  // Declared after `events_` because it keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the publisher outlives the manager.
  ModTaskManager tasks_{&events_};
};

TEST_F(ModTaskManagerTest, ASecondBeginIsRefusedWithTheHoldersId) {
  ModTaskManager::Begun first = tasks_.Begin(ctx_, "t1", "10", "100");
  ASSERT_FALSE(first.error);
  ModTaskManager::Begun second = tasks_.Begin(ctx_, "t2", "10", "100");
  EXPECT_EQ(second.error.Text(),
            "MOD_DOWNLOAD_ALREADY_ACTIVE: This mod is already downloading");
  EXPECT_EQ(second.holder, "t1");
  // Both contexts derive from `ctx_`, yet the refusal cancels just the second child; the running
  // task must not notice it.
  EXPECT_TRUE(second.context.Done());
  EXPECT_FALSE(first.context.Done());
  EXPECT_TRUE(tasks_.IsDownloading("10", "100"));
  // The refused task holds nothing and cannot be cancelled.
  EXPECT_EQ(tasks_.Cancel("t2").error().Text(),
            "OPERATION_NOT_FOUND: Mod task not found");
}

TEST_F(ModTaskManagerTest, KeysAreExactTexts) {
  ASSERT_FALSE(tasks_.Begin(ctx_, "t1", "Foo", "1").error);
  EXPECT_FALSE(tasks_.IsDownloading("foo", "1"));
  EXPECT_FALSE(tasks_.IsDownloading(" Foo", "1"));
  // Begin succeeds because "foo:1" and "Foo:1" are two keys, held by t2 and t1 side by side.
  EXPECT_FALSE(tasks_.Begin(ctx_, "t2", "foo", "1").error);
  EXPECT_TRUE(tasks_.Claim("t2", "foo", "1").has_value());
}

TEST_F(ModTaskManagerTest, ClaimsAndReleasesTouchOnlyTheTasksOwnKeys) {
  ASSERT_FALSE(tasks_.Begin(ctx_, "t1", "10", "100").error);
  ASSERT_FALSE(tasks_.Begin(ctx_, "t2", "20", "200").error);
  EXPECT_TRUE(tasks_.Claim("t1", "10", "100").has_value());  // its own
  EXPECT_TRUE(tasks_.Claim("t1", "11", "110").has_value());
  // A refused claim must leave t2 as the holder, which the checks after t1's release confirm.
  base::Status busy = tasks_.Claim("t1", "20", "200");
  ASSERT_FALSE(busy.has_value());
  // The typed error has to be recoverable from the general one, so that a caller can read the
  // holder's id without parsing the text.
  const ReleaseBusyError* held = base::As<ReleaseBusyError>(busy.error());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->task_id, "t2");
  EXPECT_EQ(busy.error().Text(), "task t2 is downloading 20:200");

  tasks_.Release("t1");
  EXPECT_FALSE(tasks_.IsDownloading("10", "100"));
  EXPECT_FALSE(tasks_.IsDownloading("11", "110"));
  EXPECT_TRUE(tasks_.IsDownloading("20", "200"));
  EXPECT_EQ(tasks_.Cancel("t1").error().Text(),
            "OPERATION_NOT_FOUND: Mod task not found");
  tasks_.Release("t1");  // nothing left: no change
  EXPECT_TRUE(tasks_.IsDownloading("20", "200"));
}

TEST_F(ModTaskManagerTest, CancelSignalsTheTaskWhichKeepsItsKeys) {
  ModTaskManager::Begun task = tasks_.Begin(ctx_, "t1", "10", "100");
  ASSERT_TRUE(tasks_.Cancel("t1").has_value());
  EXPECT_TRUE(task.context.Done());
  // Cancelling frees nothing: the task may still be writing files, so the key stays held until
  // Release.
  EXPECT_TRUE(tasks_.IsDownloading("10", "100"));
  tasks_.Release("t1");
  EXPECT_FALSE(tasks_.IsDownloading("10", "100"));
}

TEST_F(ModTaskManagerTest, EventsCarryTheirKeysAndNeverANullList) {
  tasks_.EmitProgress("t1", "10",
                      {.phase = "downloading",
                       .downloaded_bytes = 5,
                       .total_bytes = 10,
                       .progress = 0.5,
                       .message = "Downloading Mod"});
  // No dependencies at all, the case where a payload could turn into null instead of an empty
  // array.
  tasks_.EmitDownloadsChanged("t1", "10", {});
  tasks_.EmitDownloadsChanged("t1", "10", {{"20", "Dep", "1.0.0"}});
  std::vector<events::RecordedEvent> got = events_.Events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "mods:task-progress");
  EXPECT_EQ(got[0].payload, (events::Payload{{"taskId", "t1"},
                                             {"modId", "10"},
                                             {"phase", "downloading"},
                                             {"downloadedBytes", 5},
                                             {"totalBytes", 10},
                                             {"progress", 0.5},
                                             {"message", "Downloading Mod"}}));
  EXPECT_EQ(got[1].name, "mods:downloads-changed");
  EXPECT_TRUE(got[1].payload["downloadedDependencies"].is_array());
  EXPECT_TRUE(got[1].payload["downloadedDependencies"].empty());
  EXPECT_EQ(got[2].payload["downloadedDependencies"],
            (events::Payload::array(
                {{{"modId", "20"}, {"name", "Dep"}, {"version", "1.0.0"}}})));
}

// Many tasks beginning, claiming, cancelling and releasing at once; under
// the thread sanitizer this shows the maps guarded and no lock held while
// a cancel handle runs.
TEST_F(ModTaskManagerTest, ConcurrentTasksKeepOneHolderPerKey) {
  constexpr int kThreads = 8;
  // Holds each thread until all eight have arrived, so their loops overlap instead of running one
  // after another.
  std::latch start{kThreads};
  std::atomic<int> begun{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 200; ++i) {
        // Thread and round together make the id unique, for example "t3-17", so a Release cannot
        // free another thread's keys.
        const std::string id =
            "t" + std::to_string(t) + "-" + std::to_string(i);
        // Eight threads compete for four keys, "shared:0" to "shared:3", so Begin can be refused
        // here.
        ModTaskManager::Begun task =
            tasks_.Begin(ctx_, id, "shared", std::to_string(i % 4));
        // A refused task holds no key and has no cancel handle, so there is nothing to release.
        if (task.error) continue;
        ++begun;
        (void)tasks_.Claim(id, "dep", std::to_string(i % 3));
        (void)tasks_.Cancel(id);
        (void)tasks_.IsDownloading("shared", "0");
        tasks_.Release(id);
      }
    });
  }
  // Destroying a jthread joins it, so every loop has ended before the checks below run.
  threads.clear();
  // At least one Begin must succeed, since the first to take the lock finds the map empty.
  EXPECT_GT(begun.load(), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(tasks_.IsDownloading("shared", std::to_string(i)));
  }
}

}  // namespace
}  // namespace kestrune::mods
