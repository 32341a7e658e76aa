// Removes an instance folder of 50,000 small files with RemoveAllReliably
// and an identical one with `rm -rf`, in alternating order over a few
// rounds (the disk is shared with other work), and prints the best time of
// each and their ratio.
//   bench_instances_removal [folder-on-the-disk-to-measure] [files] [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/instances/timed_command.hpp"
#include "internal/platform/instancedirectory/removal.hpp"

namespace fs = std::filesystem;

using benchsupport::Seconds;
using benchsupport::TimeCommand;

namespace {

// 100 files a folder, folders two levels deep, as worlds and mods are kept.
void BuildTree(const fs::path& root, int files) {
  std::string small(512, 'x');
  for (int i = 0; i < files; ++i) {
    fs::path dir = root / ("d" + std::to_string(i / 1000)) /
                   ("e" + std::to_string(i / 100 % 10));
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i))) << small;
  }
  sync();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int files = argc > 2 ? std::atoi(argv[2]) : 50000;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  fs::path work = base / ("kestrune-removal-bench-" + std::to_string(getpid()));
  double best_ours = 1e9;
  double best_rm = 1e9;
  for (int round = 0; round < rounds; ++round) {
    BuildTree(work / "ours", files);
    BuildTree(work / "rm", files);
    auto time_ours = [&] {
      auto start = std::chrono::steady_clock::now();
      auto removed = kestrune::platform::instancedirectory::RemoveAllReliably(
          work / "ours");
      if (!removed) {
        std::fprintf(stderr, "removal failed: %s\n",
                     removed.error().Text().c_str());
        std::exit(1);
      }
      return Seconds(std::chrono::steady_clock::now() - start);
    };
    double ours, rm;
    if (round % 2 == 0) {
      ours = time_ours();
      rm = TimeCommand({"rm", "-rf", (work / "rm").string()});
    } else {
      rm = TimeCommand({"rm", "-rf", (work / "rm").string()});
      ours = time_ours();
    }
    std::printf("round %d: RemoveAllReliably %.3f s, rm -rf %.3f s\n", round,
                ours, rm);
    best_ours = std::min(best_ours, ours);
    best_rm = std::min(best_rm, rm);
  }
  fs::remove_all(work);
  std::printf(
      "removed %d files: RemoveAllReliably %.3f s, rm -rf %.3f s, "
      "ratio %.2f (aim: at most 1.50)\n",
      files, best_ours, best_rm, best_ours / best_rm);
  return 0;
}
