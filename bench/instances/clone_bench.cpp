// Clones an instance folder of 50,000 small files and four files of 500 MiB
// with the clone copy and copies the same folder with `cp -a`, in
// alternating order over a few rounds (the disk is shared with other work),
// and prints the best throughput of each and their ratio.
//   bench_instances_clone [folder-on-the-disk-to-measure] [small-files]
//                         [large-file-MiB] [rounds]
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

#include "bench/instances/instance_tree.hpp"
#include "bench/instances/timed_command.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/copies.hpp"

namespace fs = std::filesystem;

using benchsupport::BuildTree;
using benchsupport::Seconds;
using benchsupport::TimeCommand;

namespace {

double TimeClone(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  kestrune::platform::instancedirectory::CloneFiles clone(
      kestrune::platform::filesystem::SanitizeClientSettings);
  auto start = std::chrono::steady_clock::now();
  auto copied = clone.Copy(base::Context::Background(), from, to);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!copied) {
    std::fprintf(stderr, "clone failed: %s\n", copied.error().Text().c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int small_files = argc > 2 ? std::atoi(argv[2]) : 50000;
  int64_t large_mib = argc > 3 ? std::atoll(argv[3]) : 500;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  fs::path work = base / ("kestrune-clone-bench-" + std::to_string(getpid()));
  fs::path source = work / "source";
  int64_t bytes = BuildTree(source, small_files, large_mib);
  double best_clone = 1e9;
  double best_cp = 1e9;
  for (int round = 0; round < rounds; ++round) {
    double clone, cp;
    if (round % 2 == 0) {
      clone = TimeClone(source, work / "clone");
      cp = TimeCommand({"cp", "-a", source.string(), (work / "cp").string()});
    } else {
      cp = TimeCommand({"cp", "-a", source.string(), (work / "cp").string()});
      clone = TimeClone(source, work / "clone");
    }
    std::printf("round %d: clone %.3f s, cp -a %.3f s\n", round, clone, cp);
    best_clone = std::min(best_clone, clone);
    best_cp = std::min(best_cp, cp);
    fs::remove_all(work / "clone");
    fs::remove_all(work / "cp");
    sync();
  }
  fs::remove_all(work);
  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf(
      "%d small files and 4 x %lld MiB: clone %.1f MiB/s, cp -a %.1f "
      "MiB/s, throughput ratio %.2f (aim: at least 0.90)\n",
      small_files, static_cast<long long>(large_mib), mib / best_clone,
      mib / best_cp, best_cp / best_clone);
  return 0;
}
