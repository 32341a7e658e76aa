// Snapshots an instance folder of 50,000 small files and four files of
// 500 MiB the way snapshot creation does (the size walk, the confined tree
// copy into a staging folder, the manifest, syncfs and the rename) and
// copies the same folder with `cp -a` followed by `sync`, alternating over a
// few rounds in one run (the disk is shared with other work). Prints the
// best throughput of each, their ratio, and the resident memory peak
// before and after the snapshots, which stays flat whatever the tree's
// size.
//   bench_snapshots [folder-on-the-disk-to-measure] [small-files]
//                   [large-file-MiB] [rounds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/instances/instance_tree.hpp"
#include "bench/instances/timed_command.hpp"
#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/snapshots/files.hpp"
#include "internal/platform/snapshots/store.hpp"

namespace fs = std::filesystem;
namespace snapshots = kestrune::platform::snapshots;

using benchsupport::BuildTree;
using benchsupport::Seconds;
using benchsupport::TimeCommand;

namespace {

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

[[noreturn]] void Fail(const char* step, const base::Error& err) {
  std::fprintf(stderr, "%s failed: %s\n", step, err.Text().c_str());
  std::exit(1);
}

double TimeSnapshot(const fs::path& source, const fs::path& data_root,
                    int round) {
  snapshots::Store store((data_root / "backups/instances").string());
  snapshots::SnapshotFiles files(data_root.string());
  const base::Context ctx = base::Context::Background();
  auto start = std::chrono::steady_clock::now();
  auto total = kestrune::platform::dataroot::TotalSizeContext(ctx, source);
  if (!total) Fail("size walk", total.error());
  auto staging = store.TempDir("bench");
  if (!staging) Fail("staging", staging.error());
  auto copied =
      files.Copy(ctx, source.string(), store.DataDir(*staging), {}, {},
                 kestrune::platform::filesystem::SanitizeClientSettings);
  if (!copied) Fail("copy", copied.error());
  kestrune::snapshots::Manifest manifest;
  manifest.format_version = 2;
  manifest.id = "round" + std::to_string(round);
  manifest.instance_id = "bench";
  manifest.type = "manual";
  manifest.created_at = base::Now();
  manifest.size_bytes = copied->bytes;
  if (auto written = store.WriteManifest(*staging, manifest); !written) {
    Fail("manifest", written.error());
  }
  if (auto read = store.ReadManifest(*staging); !read) {
    Fail("manifest read", read.error());
  }
  auto final_dir = store.SnapshotDir("bench", manifest.id);
  if (auto committed = store.Commit(*staging, *final_dir); !committed) {
    Fail("rename", committed.error());
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

double TimeCopyAndSync(const fs::path& source, const fs::path& target) {
  return TimeCommand({"cp", "-a", source.string(), target.string()}) +
         TimeCommand({"sync"});
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int small_files = argc > 2 ? std::atoi(argv[2]) : 50000;
  int64_t large_mib = argc > 3 ? std::atoll(argv[3]) : 500;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  fs::path work = base / ("kestrune-snapshot-bench-" + std::to_string(getpid()));
  fs::path source = work / "source";
  int64_t bytes = BuildTree(source, small_files, large_mib);
  long resident_before = PeakResidentKiB();
  double best_snapshot = 1e9;
  double best_cp = 1e9;
  for (int round = 0; round < rounds; ++round) {
    double snapshot, cp;
    if (round % 2 == 0) {
      snapshot = TimeSnapshot(source, work / "data", round);
      cp = TimeCopyAndSync(source, work / "cp");
    } else {
      cp = TimeCopyAndSync(source, work / "cp");
      snapshot = TimeSnapshot(source, work / "data", round);
    }
    std::printf("round %d: snapshot %.3f s, cp -a + sync %.3f s\n", round,
                snapshot, cp);
    best_snapshot = std::min(best_snapshot, snapshot);
    best_cp = std::min(best_cp, cp);
    fs::remove_all(work / "data");
    fs::remove_all(work / "cp");
    sync();
  }
  long resident_after = PeakResidentKiB();
  fs::remove_all(work);
  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf(
      "%d small files and 4 x %lld MiB: snapshot %.1f MiB/s, cp -a + sync "
      "%.1f MiB/s, throughput ratio %.2f (aim: at least 0.90); resident "
      "peak %ld KiB before, %ld KiB after\n",
      small_files, static_cast<long long>(large_mib), mib / best_snapshot,
      mib / best_cp, best_cp / best_snapshot, resident_before, resident_after);
  return 0;
}
