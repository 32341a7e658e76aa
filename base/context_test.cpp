/*
 * Exercises cancellation trees, deadlines and cancel callbacks against the real clock and real
 * threads. The waits on a condition variable use a predicate that stays false and nobody notifies
 * them, so only the context's stop token can end them; a lost cancellation shows up as a hang
 * rather than a failed check. Threads are counted through /proc, which ties the timer test to
 * Linux.
 */
#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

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
  // The parent has already stopped, so registering the link runs its callback at once and the
  // child is cancelled before WithCancel returns.
  auto [child, unused] = Context::WithCancel(parent);
  EXPECT_TRUE(IsCancellation(child.Err()));
}

TEST(ContextTest, DeadlineFiresWithoutPolling) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  ctx.Wait(cv, lock, [] { return false; });
  EXPECT_GE(std::chrono::steady_clock::now(), *ctx.Deadline())
      << "woke by the deadline, not before it";
  EXPECT_TRUE(Is(ctx.Err(), kDeadlineExceeded));
  // The inherited deadline is earlier than an hour from now, so the child keeps it and queues no
  // timer entry; its error comes from the parent through the link.
  auto [child, c2] = Context::WithTimeout(ctx, 1h);
  EXPECT_TRUE(Is(child.Err(), kDeadlineExceeded)) << "parent's end wins";
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline()) << "earlier deadline kept";
}

int ThreadCount() {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(ContextTest, DeadlinesFromManyThreadsShareOneTimer) {
  // Starts the timer thread, so that the count below is its steady state.
  auto [warm, warm_cancel] = Context::WithTimeout(Context::Background(), 1ms);
  int before = ThreadCount();
  std::vector<Context> contexts;
  std::mutex mu;
  {
    std::vector<std::jthread> makers;
    for (int t = 0; t < 4; ++t) {
      makers.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          // Delays stay within 1 to 7 ms: i = 49 and t = 3 give 1 + 52 % 7 = 4.
          auto [ctx, cancel] =
              Context::WithTimeout(Context::Background(),
                                   std::chrono::milliseconds(1 + (i + t) % 7));
          std::scoped_lock lock(mu);
          // The timer holds only a weak reference, so this copy keeps the state alive for the
          // deadline to cancel.
          contexts.push_back(ctx);
        }
      });
    }
  }
  EXPECT_EQ(ThreadCount(), before) << "one timer thread serves every deadline";
  for (const Context& ctx : contexts) {
    std::mutex wait_mu;
    std::condition_variable_any cv;
    std::unique_lock lock(wait_mu);
    ctx.Wait(cv, lock, [] { return false; });
    EXPECT_TRUE(Is(ctx.Err(), kDeadlineExceeded));
  }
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
  // SleepFor can wake before the hook has run, so the count is read only after both calls have
  // finished; the second call finds the error set and returns early.
  canceller.join();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace base
