// Pages shaped like the public server list's, written for the tests; they live
// in this package's testdata folder and seed its fuzzer too.
#pragma once

#include <string>
#include <string_view>

#include "testing/testdata.hpp"

namespace velquist::servers::fixtures {

inline std::string Read(std::string_view name) {
  return testsupport::ReadTestData(KST_TESTDATA_DIR, name);
}

}  // namespace velquist::servers::fixtures
