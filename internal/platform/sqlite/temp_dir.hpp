// A private temporary folder for the store's tests and benchmarks, removed
// with everything in it when it goes out of scope.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kestrune::platform::sqlite::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kst-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kestrune::platform::sqlite::testing
