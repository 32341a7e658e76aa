// The instance folder the copy benchmarks measure: many small files in
// nested folders and four large ones, flushed to disk before timing.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace benchsupport {

// Returns the bytes written.
inline int64_t BuildTree(const std::filesystem::path& root, int small_files, int64_t large_mib) {
  int64_t bytes = 0;
  std::string small(512, 's');
  for (int i = 0; i < small_files; ++i) {
    std::filesystem::path dir = root / ("d" + std::to_string(i / 1000)) /
                   ("e" + std::to_string(i / 100 % 10));
    if (i % 100 == 0) std::filesystem::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i))) << small;
    bytes += static_cast<int64_t>(small.size());
  }
  std::vector<char> chunk(1 << 20, 'g');
  std::filesystem::create_directories(root / "Saves");
  for (int i = 0; i < 4; ++i) {
    std::ofstream big(root / "Saves" / ("world" + std::to_string(i)),
                      std::ios::binary);
    for (int64_t m = 0; m < large_mib; ++m) {
      big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    bytes += large_mib << 20;
  }
  sync();
  return bytes;
}

}  // namespace benchsupport
