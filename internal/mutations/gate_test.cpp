/*
 * Checks the gate's exclusion rules in both directions on a single thread, then uses FakeGate's
 * counters to check that an Admission ends its change once across moves, hand-overs and refusals.
 */
#include "internal/mutations/gate.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/mutations/mutations_testing.hpp"

namespace kestrune::mutations {
namespace {

void ExpectBusy(const base::Status& status) {
  // Stops the helper before error() is read from a status that holds none.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "DATA_FOLDER_BUSY: The data folder is being moved; wait for the "
            "relocation to finish");
  EXPECT_EQ(errs::CodeOf(status.error()), errs::kDataFolderBusy);
}

TEST(GateTest, ChangesAreRefusedWhileRelocating) {
  Gate gate;
  ASSERT_TRUE(gate.BeginRelocation());
  EXPECT_TRUE(gate.Busy());
  ExpectBusy(gate.Begin());
  ExpectBusy(gate.BeginRelocation());
  gate.EndRelocation();
  EXPECT_FALSE(gate.Busy());
  EXPECT_TRUE(gate.Begin());
}

TEST(GateTest, RelocationWaitsForEveryChangeToEnd) {
  Gate gate;
  ASSERT_TRUE(gate.Begin());
  ASSERT_TRUE(gate.Begin());
  ExpectBusy(gate.BeginRelocation());
  gate.End();
  // Two changes began and one ended, so the count is 1 and the move is still refused.
  ExpectBusy(gate.BeginRelocation());
  gate.End();
  EXPECT_TRUE(gate.BeginRelocation());
}

TEST(GateTest, UnmatchedEndDoesNotGoNegative) {
  Gate gate;
  gate.End();
  gate.End();
  ASSERT_TRUE(gate.BeginRelocation()) << "count stayed at 0";
  gate.EndRelocation();
  gate.EndRelocation();  // clearing twice is harmless
  ASSERT_TRUE(gate.Begin());
  // Had the two stray End calls been counted, this Begin would have left -1 and the move would be
  // admitted.
  ExpectBusy(gate.BeginRelocation());  // one Begin still counts
}

TEST(AdmissionTest, EndsItsChangeExactlyOnceUnlessHandedOver) {
  testkit::FakeGate gate;
  {
    base::Result<Admission> first = Admission::Enter(&gate);
    ASSERT_TRUE(first);
    // Both objects are destroyed at the end of the block, but the move left `first` with a null
    // gate, so one End is counted.
    Admission moved = std::move(*first);
    EXPECT_EQ(gate.Active(), 1);
  }
  EXPECT_EQ(gate.Ended(), 1);

  {
    base::Result<Admission> handed = Admission::Enter(&gate);
    ASSERT_TRUE(handed);
    handed->HandOver();
  }
  EXPECT_EQ(gate.Ended(), 1);
  { const Admission adopted = Admission::Adopt(gate); }
  EXPECT_EQ(gate.Ended(), 2);

  gate.refuse = true;
  EXPECT_FALSE(Admission::Enter(&gate));
  EXPECT_EQ(gate.Ended(), 2);
  EXPECT_TRUE(Admission::Enter(nullptr));
}

}  // namespace
}  // namespace kestrune::mutations
