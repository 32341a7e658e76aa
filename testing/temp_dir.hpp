// A temporary folder for one test or benchmark, removed with everything
// inside it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kestrune-test") {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"))
            .string();
    // Nothing can run without its folder; benchmarks use this too, so it
    // cannot report through the test framework.
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const {
    return path_ / p;
  }

 private:
  std::filesystem::path path_;
};

// The same folder with paths as texts, for code that joins paths as texts.
class TextTempDir {
 public:
  explicit TextTempDir(const std::string& prefix = "kestrune-test")
      : dir_(prefix) {}

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return (dir_ / name).string();
  }

 private:
  TempDir dir_;
  std::string path_ = dir_.path().string();
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the file, its folders made as needed, replacing what was there.
inline void WriteFile(const std::filesystem::path& path,
                      std::string_view data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The permission bits of the entry itself (a link is not followed); all
// bits set when it cannot be read.
inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
  return info.st_mode & 07777;
}

}  // namespace testsupport
