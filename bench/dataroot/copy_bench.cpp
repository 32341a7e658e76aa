// Moves a data folder of 10,000 small files and one large file with the
// relocation copy and with `cp -a`, and prints both throughputs.
//   bench_dataroot_copy [folder-on-the-disk-to-measure] [large-file-MiB]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/platform/dataroot/relocation.hpp"

namespace fs = std::filesystem;

namespace {

int64_t BuildTree(const fs::path& root, int64_t large_mib) {
  int64_t bytes = 0;
  std::string small(2048, 'x');
  for (int i = 0; i < 10000; ++i) {
    fs::path dir = root / "instances" / ("i" + std::to_string(i % 100));
    fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i))) << small;
    bytes += static_cast<int64_t>(small.size());
  }
  fs::create_directories(root / "versions");
  std::ofstream big(root / "versions" / "game.tar", std::ios::binary);
  std::vector<char> chunk(1 << 20, 'g');
  for (int64_t i = 0; i < large_mib; ++i)
    big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  bytes += large_mib << 20;
  return bytes;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void DropCaches() {
  sync();
  std::ofstream("/proc/sys/vm/drop_caches")
      << "3";  // only takes effect as root
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int64_t large_mib = argc > 2 ? std::atoll(argv[2]) : 1024;
  fs::path work = base / ("kestrune-copy-bench-" + std::to_string(getpid()));
  fs::path src = work / "src";
  int64_t bytes = BuildTree(src, large_mib);

  DropCaches();
  auto start = std::chrono::steady_clock::now();
  auto status = kestrune::platform::dataroot::CopyDataContext(
      base::Context(), src.string(), (work / "ours").string(), nullptr);
  double ours = Seconds(std::chrono::steady_clock::now() - start);
  if (!status) {
    std::fprintf(stderr, "copy failed: %s\n", status.error().Text().c_str());
    return 1;
  }

  DropCaches();
  start = std::chrono::steady_clock::now();
  std::string cmd =
      "cp -a '" + src.string() + "' '" + (work / "cp").string() + "' && sync";
  if (std::system(cmd.c_str()) != 0) return 1;
  double cp = Seconds(std::chrono::steady_clock::now() - start);

  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("data: %.0f MiB in 10001 files\n", mib);
  std::printf("relocation copy then syncfs:      %.2f s, %.0f MiB/s\n", ours,
              mib / ours);
  std::printf("cp -a then sync:                  %.2f s, %.0f MiB/s\n", cp,
              mib / cp);
  std::printf("ratio: %.2f of cp -a\n", cp / ours);
  fs::remove_all(work);
  return 0;
}
