/*
 * Runs Lifecycle with real threads through its whole course: refusal before Startup, accepted
 * workers, and a Shutdown that cancels the root token and then waits. The workers report through
 * atomics and a latch owned by the test, which the lambdas capture by reference, so these have to
 * outlive the workers. Assertions made straight after Shutdown rely on its having waited.
 */
#include "internal/app/lifecycle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace kestrune::app {
namespace {

using namespace std::chrono_literals;

TEST(LifecycleTest, RefusesBeforeStartupAndAfterShutdown) {
  Lifecycle lifecycle;
  std::atomic<int> runs = 0;
  auto count = [&](const base::Context&) { ++runs; };
  EXPECT_FALSE(lifecycle.Go(count)) << "not started";
  EXPECT_FALSE(lifecycle.Context().StopToken().stop_possible())
      << "the background token before Startup";

  lifecycle.Startup();
  EXPECT_FALSE(lifecycle.Go(nullptr));
  EXPECT_TRUE(lifecycle.Go(count));
  lifecycle.Shutdown();
  // No extra waiting is needed: Shutdown returns only after the accepted worker has finished.
  EXPECT_EQ(runs, 1);

  EXPECT_FALSE(lifecycle.Go(count)) << "shut down";
  lifecycle.Startup();
  EXPECT_FALSE(lifecycle.Go(count)) << "Startup after Shutdown does nothing";
  EXPECT_TRUE(base::Is(lifecycle.Context().Err(), base::kCanceled));
  EXPECT_EQ(runs, 1);
}

TEST(LifecycleTest, ShutdownCancelsAndWaitsForEveryWorker) {
  Lifecycle lifecycle;
  lifecycle.Startup();
  std::atomic<bool> stubborn_done = false;
  std::atomic<bool> saw_cancel = false;
  // Starts as true, so the final false proves that the worker got as far as calling Go and was
  // refused.
  std::atomic<bool> late_go = true;
  std::latch release(1);
  ASSERT_TRUE(lifecycle.Go([&](const base::Context&) {
    release.wait();  // ignores cancellation until shut-down is under way
    stubborn_done = true;
  }));
  ASSERT_TRUE(lifecycle.Go([&](const base::Context& ctx) {
    // The sleep has to end early through cancellation; otherwise Shutdown would wait for an hour.
    ctx.SleepFor(1h);
    saw_cancel = base::Is(ctx.Err(), base::kCanceled);
    // Neither blocked by nor admitted during shut-down.
    late_go = lifecycle.Go([](const base::Context&) {});
    (void)lifecycle.Context();
  }));
  std::jthread releaser([&] {
    // Shutdown cancels the root token before it waits for the workers.
    while (!lifecycle.Context().Done()) std::this_thread::yield();
    // The stubborn worker is let go only after cancellation, so a Shutdown that did not wait could
    // return before stubborn_done is set.
    release.count_down();
  });
  lifecycle.Shutdown();
  EXPECT_TRUE(stubborn_done);
  EXPECT_TRUE(saw_cancel);
  EXPECT_FALSE(late_go);
}

TEST(LifecycleTest, RootTokenFollowsTheParent) {
  auto [parent, cancel_parent] =
      base::Context::WithCancel(base::Context::Background());
  Lifecycle lifecycle;
  lifecycle.Startup(parent);
  base::Context root = lifecycle.Context();
  // A second root would hang off the background token, and cancelling the parent would no longer
  // reach it.
  lifecycle.Startup();  // already started: keeps the first root
  cancel_parent();
  EXPECT_TRUE(root.Done());
  EXPECT_TRUE(lifecycle.Context().Done());
}

TEST(LifecycleTest, EveryAcceptedWorkerIsAwaitedUnderRacingShutdown) {
  Lifecycle lifecycle;
  lifecycle.Startup();
  std::atomic<int> accepted = 0;
  std::atomic<int> finished = 0;
  std::vector<std::jthread> starters;
  for (int i = 0; i < 4; ++i) {
    starters.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        if (lifecycle.Go([&](const base::Context&) {
              std::this_thread::sleep_for(1ms);
              ++finished;
            })) {
          ++accepted;
        }
      }
    });
  }
  // Shut down while the starters are still starting workers.
  while (accepted == 0) std::this_thread::yield();
  lifecycle.Shutdown();
  // Taken before the starters are joined, to catch a worker still running when Shutdown returned.
  // The accepted count is compared only after clear() has joined them, since a starter raises it
  // after Go returns.
  int finished_at_shutdown = finished;
  starters.clear();
  EXPECT_EQ(finished_at_shutdown, accepted.load());
  EXPECT_EQ(finished, accepted.load());
}

}  // namespace
}  // namespace kestrune::app
