#include "base/future.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FutureTest, DeliversResultToWaiter) {
  Promise<int> promise;
  Future<int> future = promise.GetFuture();
  std::jthread worker([&] {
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

}  // namespace
}  // namespace base
