#include "internal/mutations/gate.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"

namespace kestrune::mutations {
namespace {

void ExpectBusy(const base::Status& status) {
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
  ExpectBusy(gate.BeginRelocation());  // one Begin still counts
}

}  // namespace
}  // namespace kestrune::mutations
