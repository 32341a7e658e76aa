// Restores a snapshot of 50,000 small files and four files of 500 MiB into
// its instance through the snapshot service's restore (the size walk, the
// confined copy into a staging folder beside the instance, syncfs, the
// exchanging swap and the removal of the old tree), and runs the same work
// as a script of `cp -a`, `sync`, `mv` and `rm -rf`, alternating over a
// few rounds in one run (the disk is shared with other work). Prints the
// best throughput of each and their ratio.
//   bench_restore [folder-on-the-disk-to-measure] [small-files]
//                 [large-file-MiB] [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/instances/instance_tree.hpp"
#include "bench/instances/timed_command.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/snapshots/restore_files.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/snapshots/snapshots_testing.hpp"

namespace fs = std::filesystem;
namespace dirs = kestrune::platform::instancedirectory;
namespace platform_snapshots = kestrune::platform::snapshots;

using benchsupport::BuildTree;
using benchsupport::Seconds;
using benchsupport::TimeCommand;

namespace {

void WriteText(const fs::path& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr || std::fputs(text.c_str(), file) < 0) std::exit(1);
  std::fclose(file);
}

// The snapshot "s1" of instance "bench" with the tree in its data folder.
int64_t MakeSnapshot(const fs::path& data_root, int small_files,
                     int64_t large_mib) {
  fs::path folder = data_root / "backups/instances/bench/s1";
  int64_t bytes = BuildTree(folder / "data", small_files, large_mib);
  kestrune::snapshots::Manifest manifest;
  manifest.format_version = 2;
  manifest.id = "s1";
  manifest.instance_id = "bench";
  manifest.type = "manual";
  manifest.created_at = base::Now();
  manifest.size_bytes = bytes;
  WriteText(folder / "manifest.json",
            platform_snapshots::EncodeManifest(manifest));
  return bytes;
}

class Restorer {
 public:
  Restorer(const fs::path& data_root, const fs::path& instance)
      : store_((data_root / "backups/instances").string()) {
    fixture_.instances_.instances["bench"] = kestrune::snapshots::InstanceRef{
        "bench", "Bench", instance.string(), "v1"};
    std::string root = data_root.string();
    fixture_.Build([&](kestrune::snapshots::Service::Ports& ports) {
      ports.storage = &store_;
      ports.restore_files = &files_;
      ports.disk_space = nullptr;
      ports.sanitize_settings =
          kestrune::platform::filesystem::SanitizeClientSettings;
      ports.harden_logs = dirs::HardenLogs;
      ports.remove_directory = [root](const std::string& dir) {
        return dirs::SafeRemoveAll(dir, root, dirs::kMarkerName);
      };
      ports.data_root = root;
      ports.now = base::Now;
    });
  }

  double Time() {
    auto start = std::chrono::steady_clock::now();
    base::Status restored =
        fixture_.service_->Restore(base::Context::Background(), "bench", "s1");
    if (!restored) {
      std::fprintf(stderr, "restore failed: %s\n",
                   restored.error().Text().c_str());
      std::exit(1);
    }
    return Seconds(std::chrono::steady_clock::now() - start);
  }

 private:
  kestrune::snapshots::testkit::ServiceFixture fixture_;
  platform_snapshots::Store store_;
  platform_snapshots::RestoreFiles files_;
};

double TimeScript(const fs::path& data, const fs::path& instance) {
  fs::path parent = instance.parent_path();
  std::string script = "set -e; cp -a '" + data.string() + "' '" +
                       (parent / "staging").string() + "'; sync; mv '" +
                       instance.string() + "' '" + (parent / "old").string() +
                       "'; mv '" + (parent / "staging").string() + "' '" +
                       instance.string() + "'; rm -rf '" +
                       (parent / "old").string() + "'";
  return TimeCommand({"sh", "-c", script});
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int small_files = argc > 2 ? std::atoi(argv[2]) : 50000;
  int64_t large_mib = argc > 3 ? std::atoll(argv[3]) : 500;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  fs::path work = base / ("kestrune-restore-bench-" + std::to_string(getpid()));
  fs::path data_root = work / "data";
  fs::path instance = work / "instances/bench";
  fs::create_directories(instance);
  WriteText(instance / ".kestrune-instance", "bench");
  int64_t bytes = MakeSnapshot(data_root, small_files, large_mib);
  const fs::path data = data_root / "backups/instances/bench/s1/data";
  Restorer restorer(data_root, instance);
  sync();

  double best_restore = 1e9;
  double best_script = 1e9;
  for (int round = 0; round < rounds; ++round) {
    double restore, script;
    if (round % 2 == 0) {
      restore = restorer.Time();
      script = TimeScript(data, instance);
    } else {
      script = TimeScript(data, instance);
      restore = restorer.Time();
    }
    // The script's copy has no marker; the next restore's remover needs it.
    WriteText(instance / ".kestrune-instance", "bench");
    std::printf("round %d: restore %.3f s, cp -a + sync + mv + rm %.3f s\n",
                round, restore, script);
    best_restore = std::min(best_restore, restore);
    best_script = std::min(best_script, script);
    sync();
  }
  fs::remove_all(work);
  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf(
      "%d small files and 4 x %lld MiB: restore %.1f MiB/s, script %.1f "
      "MiB/s, throughput ratio %.2f (aim: at least 0.90)\n",
      small_files, static_cast<long long>(large_mib), mib / best_restore,
      mib / best_script, best_script / best_restore);
  return 0;
}
