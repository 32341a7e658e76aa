/*
 * Checks that a ScopeExit runs its function exactly once, whichever object holds it at the end,
 * and not at all when it is dismissed or empty. Counters outside the guarded scopes record the
 * runs.
 */
#include "base/scope_exit.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/error.hpp"

namespace base {
namespace {

TEST(ScopeExitTest, RunsOnceOnEveryWayOutOfTheScope) {
  int runs = 0;
  auto leave_early = [&runs](bool early) -> Status {
    ScopeExit count([&runs] { ++runs; });
    if (early) return Fail("stopped");
    return Ok();
  };
  EXPECT_FALSE(leave_early(true));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(leave_early(false));
  EXPECT_EQ(runs, 2);
}

TEST(ScopeExitTest, DismissedOrEmptyRunsNothing) {
  int runs = 0;
  {
    ScopeExit count([&runs] { ++runs; });
    count.Dismiss();
  }
  { ScopeExit empty(nullptr); }
  EXPECT_EQ(runs, 0);
}

TEST(ScopeExitTest, MovingHandsTheFunctionToTheNewOwner) {
  std::vector<int> runs(3, 0);
  auto take = [&runs](int id) -> Result<ScopeExit> {
    // The id is captured by value because the parameter is gone when the function runs; the
    // counters outlive the holds.
    return ScopeExit([&runs, id] { ++runs[id]; });
  };
  {
    // Growing the vector moves the holds again; a moved-from one runs
    // nothing.
    std::vector<ScopeExit> held;
    for (int id : {0, 1, 2}) {
      Result<ScopeExit> hold = take(id);
      ASSERT_TRUE(hold);
      // Leaves the hold in the Result empty, so its destruction at the end of each turn counts
      // nothing.
      held.push_back(std::move(*hold));
    }
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 0}));
    {
      ScopeExit last(std::move(held.back()));
      // Destroys the moved-from element, which must leave the counters at zero; number 2 runs when
      // `last` goes out of scope.
      held.pop_back();
      EXPECT_EQ(runs, (std::vector<int>{0, 0, 0}));
    }
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 1}));
  }
  EXPECT_EQ(runs, (std::vector<int>{1, 1, 1}));
}

}  // namespace
}  // namespace base
