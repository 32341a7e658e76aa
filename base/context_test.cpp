#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundIsNeverDone) {
  Context ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Deadline());
  EXPECT_FALSE(ctx.StopToken().stop_possible());
}

TEST(ContextTest, CancelPropagatesToChildrenNotParents) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  auto [grandchild, cancel_grandchild] = Context::WithCancel(child);
  cancel_child();
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(Is(child.Err(), kCanceled));
  EXPECT_TRUE(Is(grandchild.Err(), kCanceled));
  cancel_parent();
  EXPECT_TRUE(parent.Done());
}

TEST(ContextTest, ChildOfCancelledParentStartsCancelled) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, unused] = Context::WithCancel(parent);
  EXPECT_TRUE(IsCancellation(child.Err()));
}

TEST(ContextTest, DeadlineFiresWithoutPolling) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  auto start = std::chrono::steady_clock::now();
  ctx.Wait(cv, lock, [] { return false; });
  EXPECT_GE(std::chrono::steady_clock::now() - start, 19ms);
  EXPECT_TRUE(Is(ctx.Err(), kDeadlineExceeded));
  auto [child, c2] = Context::WithTimeout(ctx, 1h);
  EXPECT_TRUE(Is(child.Err(), kDeadlineExceeded)) << "parent's end wins";
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline()) << "earlier deadline kept";
}

TEST(ContextTest, OnCancelRunsOnceAndSleepWakesEarly) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> calls = 0;
  OnCancel hook(ctx, [&] { ++calls; });
  std::jthread canceller([&, c = cancel] {
    std::this_thread::sleep_for(10ms);
    c();
    c();
  });
  EXPECT_FALSE(ctx.SleepFor(10s));
  canceller.join();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace base
