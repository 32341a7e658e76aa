// Feeds shaped like the blog's and the forum's, written for the tests; they
// live in this package's testdata folder and seed its fuzzer too.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velquist::news::fixtures {

inline std::string Read(std::string_view name) {
  std::ifstream in(std::string(KST_TESTDATA_DIR) + "/" + std::string(name),
                   std::ios::binary);
  if (!in) ADD_FAILURE() << "missing test fixture " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velquist::news::fixtures
