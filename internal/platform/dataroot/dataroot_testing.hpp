// Temporary folders and small file helpers for the data-folder tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.hpp"

namespace kestrune::platform::dataroot::testkit {

using TempDir = testsupport::TextTempDir;

// The temporary stream is flushed and closed at the end of the statement, so the text can be read
// back as soon as this returns.
inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  return testsupport::ReadFile(path);
}

// Uses lstat, so a dangling link counts as existing.
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace kestrune::platform::dataroot::testkit
