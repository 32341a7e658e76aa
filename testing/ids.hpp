// The ids of listed records, for tests that check what a listing holds and
// in which order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.hpp"

namespace testsupport {

// In the order listed; a failed listing fails the test and lists nothing.
template <typename Record>
std::vector<std::string> IdsOf(
    const base::Result<std::vector<Record>>& listed) {
  std::vector<std::string> ids;
  EXPECT_TRUE(listed) << listed.error().Text();
  if (listed) {
    for (const Record& record : *listed) ids.push_back(record.id);
  }
  return ids;
}

}  // namespace testsupport
