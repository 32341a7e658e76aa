// Clones an instance folder of 50,000 small files and four files of 500 MiB
// with the clone copy and copies the same folder with `cp -a`, in
// alternating order over a few rounds (the disk is shared with other work),
// each timed up to the end of a `sync` that writes its copy out, and prints
// the median wall time of each and the clone's time over `cp -a`'s.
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
  sync();
  fs::create_directories(to);
  kestrune::platform::instancedirectory::CloneFiles clone(
      kestrune::platform::filesystem::SanitizeClientSettings);
  auto start = std::chrono::steady_clock::now();
  auto copied = clone.Copy(base::Context::Background(), from, to);
  sync();
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!copied) {
    std::fprintf(stderr, "clone failed: %s\n", copied.error().Text().c_str());
    std::exit(1);
  }
  return seconds;
}

// `cp -a` and the `sync` after it.
double TimeCp(const fs::path& from, const fs::path& to) {
  sync();
  auto start = std::chrono::steady_clock::now();
  TimeCommand({"cp", "-a", from.string(), to.string()});
  sync();
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int small_files = argc > 2 ? std::atoi(argv[2]) : 50000;
  int64_t large_mib = argc > 3 ? std::atoll(argv[3]) : 500;
  int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  fs::path work = base / ("kestrune-clone-bench-" + std::to_string(getpid()));
  fs::path source = work / "source";
  int64_t bytes = BuildTree(source, small_files, large_mib);
  std::vector<double> clones, cps;
  for (int round = 0; round < rounds; ++round) {
    double clone, cp;
    if (round % 2 == 0) {
      clone = TimeClone(source, work / "clone");
      cp = TimeCp(source, work / "cp");
    } else {
      cp = TimeCp(source, work / "cp");
      clone = TimeClone(source, work / "clone");
    }
    std::printf("round %d: clone %.3f s, cp -a %.3f s\n", round, clone, cp);
    clones.push_back(clone);
    cps.push_back(cp);
    fs::remove_all(work / "clone");
    fs::remove_all(work / "cp");
  }
  fs::remove_all(work);
  const double mib = static_cast<double>(bytes) / (1 << 20);
  const double clone = benchsupport::Median(clones);
  const double cp = benchsupport::Median(cps);
  std::printf(
      "%d small files and 4 x %lld MiB, medians of %d rounds: clone %.3f s "
      "(%.1f MiB/s), cp -a %.3f s (%.1f MiB/s), clone / cp -a %.2f\n",
      small_files, static_cast<long long>(large_mib), rounds, clone,
      mib / clone, cp, mib / cp, clone / cp);
  return 0;
}
