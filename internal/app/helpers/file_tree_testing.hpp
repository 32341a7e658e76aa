// What a folder holds, for tests that show a tree came through whole or
// was left as it was.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "internal/app/recovery_wiring.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app::testkit {

// Every path below `root` with its mode and, for files, its content.
inline std::map<std::string, std::string> Tree(
    const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    struct stat info;
    ::lstat(it->path().c_str(), &info);
    std::string value = std::to_string(info.st_mode);
    if (S_ISREG(info.st_mode)) value += ":" + testsupport::ReadFile(it->path());
    out[std::filesystem::relative(it->path(), root).string()] = value;
  }
  return out;
}

// Every regular file below `root` with its SHA-256; empty when `root` is
// missing.
inline std::map<std::string, std::string> Sums(
    const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      out[std::filesystem::relative(entry.path(), root).string()] =
          Sha256Hex(testsupport::ReadFile(entry.path()));
    }
  }
  return out;
}

}  // namespace kestrune::app::testkit
