// Feeds shaped like the blog's and the forum's, written for the tests; they
// live in this package's testdata folder and seed its fuzzer too.
#pragma once

#include <string>
#include <string_view>

#include "testing/testdata.hpp"

namespace velquist::news::fixtures {

inline std::string Read(std::string_view name) {
  return testsupport::ReadTestData(KST_TESTDATA_DIR, name);
}

}  // namespace velquist::news::fixtures
