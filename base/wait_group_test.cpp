#include "base/wait_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <thread>

namespace base {
namespace {

TEST(WaitGroupTest, CloseWaitsForRunningTasksAndRefusesNewOnes) {
  WaitGroup group;
  std::latch started(1);
  std::latch release(1);
  std::atomic<bool> finished = false;
  ASSERT_TRUE(group.Go([&] {
    started.count_down();
    release.wait();
    finished = true;
  }));
  started.wait();

  std::future<void> closing =
      std::async(std::launch::async, [&] { group.Close(); });
  // Close is still waiting for the task: new work is refused meanwhile.
  while (group.Add()) group.Done();
  EXPECT_FALSE(group.Go([] {}));
  release.count_down();
  closing.get();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(group.Add());
}

TEST(WaitGroupTest, ALongTaskDoesNotHoldBackAShortOne) {
  WaitGroup group;
  std::latch release(1);
  std::latch short_done(1);
  ASSERT_TRUE(group.Go([&] { release.wait(); }));
  ASSERT_TRUE(group.Go([&] { short_done.count_down(); }));
  short_done.wait();  // would hang if the tasks ran one after the other
  release.count_down();
  group.Close();
}

TEST(WaitGroupTest, ReleasesWhatATaskCapturedBeforeCloseReturns) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  {
    WaitGroup group;
    ASSERT_TRUE(group.Go([held = std::move(held)] {}));
    group.Close();
    EXPECT_TRUE(watch.expired());
  }
}

TEST(WaitGroupTest, CountsWorkAddedByHandAndRefusesAnEmptyTask) {
  WaitGroup group;
  EXPECT_FALSE(group.Go(nullptr));
  ASSERT_TRUE(group.Add());
  std::atomic<bool> closed = false;
  std::jthread closer([&] {
    group.Close();
    closed = true;
  });
  // Close has begun once Add is refused; it still waits for our Done.
  while (group.Add()) group.Done();
  EXPECT_FALSE(closed);
  group.Done();
  closer.join();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace base
