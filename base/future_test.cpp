/*
 * Checks that a result reaches a waiter on another thread and stays readable, that cancellation
 * and dropped promises end a wait with an error the caller can identify, and that a SetOnce cell
 * keeps its first non-null value.
 */
#include "base/future.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/once.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FutureTest, DeliversResultToWaiter) {
  Promise<int> promise;
  Future<int> future = promise.GetFuture();
  std::jthread worker([&] {
    // The pause makes it likely that Get is already blocked when the value arrives; the test
    // passes in either order.
    std::this_thread::sleep_for(5ms);
    promise.Set(7);
  });
  EXPECT_EQ(*future.Get(Context::Background()), 7);
  EXPECT_FALSE(promise.Set(8)) << "one-shot";
  EXPECT_EQ(*future.Get(Context::Background()), 7);
}

TEST(FutureTest, CancelledContextReturnsAtOnce) {
  Promise<int> promise;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto result = promise.GetFuture().Get(ctx);
  ASSERT_FALSE(result);
  EXPECT_TRUE(Is(result.error(), kCanceled));
}

TEST(FutureTest, AbandonedPromiseBreaksInsteadOfHanging) {
  Future<int> future;
  {
    Promise<int> promise;
    future = promise.GetFuture();
    // Both copies share one owner, so the promise breaks only when the second of them goes at the
    // closing brace.
    Promise<int> copy = promise;
  }
  auto result = future.Get(Context::Background());
  ASSERT_FALSE(result);
  EXPECT_TRUE(Is(result.error(), kBrokenPromise));

  Future<int> kept;
  {
    Promise<int> promise;
    kept = promise.GetFuture();
    promise.Set(3);
  }
  EXPECT_EQ(*kept.Get(Context::Background()), 3) << "a set result stays";
}

TEST(SetOnceTest, FillsOnceAndNeverWithNull) {
  SetOnce<int> cell;
  EXPECT_EQ(cell.Get(), nullptr);
  EXPECT_FALSE(cell.Set(nullptr));
  EXPECT_TRUE(cell.Set(std::make_shared<int>(1)));
  EXPECT_FALSE(cell.Set(std::make_shared<int>(2)));
  EXPECT_EQ(*cell.Get(), 1);
}

}  // namespace
}  // namespace base
