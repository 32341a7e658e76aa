// Moves a data folder of 10,000 small files and one large file with the
// relocation copy and with `cp -a`, in interleaved rounds (the order
// alternating, each copy from cold caches where that is allowed), and prints
// the median times, throughputs and their ratio, project over reference.
//   bench_dataroot_copy [folder-on-the-disk-to-measure] [large-file-MiB]
//                       [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One copy of `src` to `dst` by the relocation copy (which ends with its
// own syncfs), timed, the copy removed afterwards.
double TimeOurs(const fs::path& src, const fs::path& dst) {
  DropCaches();
  auto start = std::chrono::steady_clock::now();
  auto status = kestrune::platform::dataroot::CopyDataContext(
      base::Context(), src.string(), dst.string(), nullptr);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!status) {
    std::fprintf(stderr, "copy failed: %s\n", status.error().Text().c_str());
    std::exit(1);
  }
  fs::remove_all(dst);
  return seconds;
}

double TimeCp(const fs::path& src, const fs::path& dst) {
  DropCaches();
  auto start = std::chrono::steady_clock::now();
  std::string cmd =
      "cp -a '" + src.string() + "' '" + dst.string() + "' && sync";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  fs::remove_all(dst);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int64_t large_mib = argc > 2 ? std::atoll(argv[2]) : 1024;
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  fs::path work = base / ("kestrune-copy-bench-" + std::to_string(getpid()));
  fs::path src = work / "src";
  int64_t bytes = BuildTree(src, large_mib);

  std::vector<double> ours, cp;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      ours.push_back(TimeOurs(src, work / "ours"));
      cp.push_back(TimeCp(src, work / "cp"));
    } else {
      cp.push_back(TimeCp(src, work / "cp"));
      ours.push_back(TimeOurs(src, work / "ours"));
    }
  }
  fs::remove_all(work);

  double mib = static_cast<double>(bytes) / (1 << 20);
  double ours_s = Median(ours), cp_s = Median(cp);
  std::printf("data: %.0f MiB in 10001 files; median of %d rounds\n", mib,
              rounds);
  std::printf("relocation copy then syncfs:      %.2f s, %.0f MiB/s\n",
              ours_s, mib / ours_s);
  std::printf("cp -a then sync:                  %.2f s, %.0f MiB/s\n", cp_s,
              mib / cp_s);
  std::printf("project/reference time: %.2f\n", ours_s / cp_s);
  return 0;
}
