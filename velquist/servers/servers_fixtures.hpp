// Pages shaped like the public server list's, written for the tests; they live
// in this package's testdata folder and seed its fuzzer too.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velquist::servers::fixtures {

inline std::string Read(std::string_view name) {
  std::ifstream in(std::string(KST_TESTDATA_DIR) + "/" + std::string(name),
                   std::ios::binary);
  if (!in) ADD_FAILURE() << "missing test fixture " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velquist::servers::fixtures
