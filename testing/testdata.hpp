// Reads a file a test keeps in its package's testdata folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/temp_dir.hpp"

namespace testsupport {

inline std::string ReadTestData(std::string_view dir, std::string_view name) {
  std::filesystem::path path = std::filesystem::path(dir) / name;
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "missing test fixture " << name;
  }
  return ReadFile(path);
}

}  // namespace testsupport
