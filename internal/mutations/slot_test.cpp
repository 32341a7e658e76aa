/*
 * Exercises Slot on one instance id, mostly by calling release functions late, twice or after a
 * replacement, and reading the stored marker afterwards. Several cases reuse the same marker on
 * purpose, since only the generation can then tell the holders apart.
 */
#include "internal/mutations/slot.hpp"

#include <gtest/gtest.h>

namespace kestrune::mutations {
namespace {

constexpr char kInstance[] = "inst-1";

TEST(SlotTest, TryAcquireRefusesWithTheHoldersMarker) {
  Slot slot;
  auto first = slot.TryAcquire(kInstance, kInstanceMutationMarker);
  ASSERT_TRUE(first.release);
  EXPECT_EQ(first.current, "");
  EXPECT_TRUE(slot.IsBusy(kInstance));
  EXPECT_FALSE(slot.IsBusy("other"));

  // The empty marker is in the list because it would free the instance if it got as far as Hold;
  // the busy check has to refuse it first.
  for (const char* marker :
       {kSnapshotReservationMarker, kInstanceMutationMarker, ""}) {
    auto again = slot.TryAcquire(kInstance, marker);
    EXPECT_FALSE(again.release) << marker;
    EXPECT_EQ(again.current, kInstanceMutationMarker) << marker;
  }
  first.release();
  EXPECT_FALSE(slot.IsBusy(kInstance));
  EXPECT_EQ(slot.BusyMarker(kInstance), "");
}

TEST(SlotTest, ReleaseNeedsTheStoredMarker) {
  Slot slot;
  auto held = slot.TryAcquire(kInstance, "op-1");
  slot.Release(kInstance, "op-2");
  EXPECT_EQ(slot.BusyMarker(kInstance), "op-1");
  slot.Release(kInstance, "op-1");
  EXPECT_FALSE(slot.IsBusy(kInstance));
}

TEST(SlotTest, SetReplacesHolderAndOnlyTheNewReleaseFrees) {
  Slot slot;
  auto first = slot.TryAcquire(kInstance, kSnapshotReservationMarker);
  Slot::ReleaseFunc second = slot.Set(kInstance, "op-7");
  EXPECT_EQ(slot.BusyMarker(kInstance), "op-7");
  // `first` has generation 1 and Set stored generation 2, so this release finds no match and op-7
  // stays.
  first.release();
  EXPECT_EQ(slot.BusyMarker(kInstance), "op-7");
  second();
  EXPECT_FALSE(slot.IsBusy(kInstance));
}

TEST(SlotTest, ReleaseIsOneShotEvenAgainstTheSameMarker) {
  Slot slot;
  auto first = slot.TryAcquire(kInstance, kInstanceMutationMarker);
  first.release();
  auto second = slot.TryAcquire(kInstance, kInstanceMutationMarker);
  ASSERT_TRUE(second.release);
  // The marker is the same, but the entry now has generation 2 and this release looks for 1.
  first.release();
  EXPECT_TRUE(slot.IsBusy(kInstance)) << "a stale release freed a new holder";

  // Replaces generation 2 with 3, so second.release() below must change nothing.
  Slot::ReleaseFunc set_release = slot.Set(kInstance, kInstanceMutationMarker);
  second.release();
  EXPECT_TRUE(slot.IsBusy(kInstance)) << "replaced holder freed the new one";
  set_release();
  set_release();
  EXPECT_FALSE(slot.IsBusy(kInstance));
}

TEST(SlotTest, EmptyMarkerLeavesInstanceFree) {
  Slot slot;
  auto empty = slot.TryAcquire(kInstance, "");
  ASSERT_TRUE(empty.release);
  EXPECT_FALSE(slot.IsBusy(kInstance));
  auto next = slot.TryAcquire(kInstance, "op-1");
  EXPECT_TRUE(next.release);
  // The release from an empty marker does nothing, even now that op-1 holds the instance.
  empty.release();
  EXPECT_EQ(slot.BusyMarker(kInstance), "op-1");
}

TEST(SlotTest, ReleaseOutlivingTheSlotIsHarmless) {
  Slot::ReleaseFunc release;
  {
    Slot slot;
    release = slot.Set(kInstance, "op-1");
  }
  // The State went with the slot, so the weak pointer yields null and the call returns before
  // touching the mutex.
  release();
}

}  // namespace
}  // namespace kestrune::mutations
