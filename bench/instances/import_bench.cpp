// Imports a stock game data folder of 20,000 small files and, apart, one of
// four files of 500 MiB with the existing-data import over the real store,
// instance folders and operations manager, copies each with `cp -a` in the
// same run, and prints the times, the events and the database writes.
//   bench_instances_import [folder-on-the-disk-to-measure] [small-files]
//                          [large-file-MiB]
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/id.hpp"
#include "bench/instances/timed_command.hpp"
#include "internal/instances/migration.hpp"
#include "internal/instances/services.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/operations/manager.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/disk_space.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/instancedirectory/migration.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"

namespace fs = std::filesystem;
using namespace kestrune;

using benchsupport::Seconds;
using benchsupport::TimeCommand;

namespace {

// Spreads the files 100 to a folder: with i = 250, i / 100 is 2, so the file becomes
// Saves/d2/f250. Each holds 512 bytes, which makes the per-file work, rather than the byte count,
// dominate what is measured.
void BuildSmall(const fs::path& root, int files) {
  std::string small(512, 's');
  for (int i = 0; i < files; ++i) {
    fs::path dir = root / "Saves" / ("d" + std::to_string(i / 100));
    // The folder is made only by its first file: i = 0 makes d0, i = 100 makes d1, and the 99
    // files after each rely on it. The index must therefore rise without gaps.
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i))) << small;
  }
  // Pushes the source's dirty pages out before any timing starts, so their write-back does not
  // compete with the import or the copy for the disk.
  sync();
}

// Writes four files of `mib` MiB each, so 500 gives 2000 MiB in total. The throughput figure in
// main multiplies by the same four, so the two must change together.
void BuildLarge(const fs::path& root, int64_t mib) {
  fs::create_directories(root / "Saves");
  // One 1 MiB buffer (1 << 20 bytes) is written again and again, which keeps memory use flat
  // however large the files are.
  std::vector<char> chunk(1 << 20, 'g');
  for (int i = 0; i < 4; ++i) {
    std::ofstream big(root / "Saves" / ("world" + std::to_string(i)),
                      std::ios::binary);
    for (int64_t m = 0; m < mib; ++m) {
      big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  sync();
}

// Runs each job on a thread of its own, with no queue and no upper limit. Threads are kept until
// the destructor, which blocks until every job has returned.
class Workers final : public base::WorkerGroup {
 public:
  ~Workers() override {
    // Walks threads_ without taking mu_, so no Go may overlap the destruction.
    for (std::thread& t : threads_) t.join();
  }
  bool Go(base::WorkerFunc fn) override {
    // Adding a thread can reallocate the vector, so calls to Go from different threads have to
    // take turns.
    std::scoped_lock lock(mu_);
    threads_.emplace_back(
        [fn = std::move(fn)] { fn(base::Context::Background()); });
    return true;
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Drops the topic and payload and only counts. The counter is atomic because jobs publish from
// worker threads while other calls may come from the thread that started the import.
class CountingEvents final : public events::Publisher {
 public:
  void Publish(std::string_view, events::Payload) override { ++count; }
  std::atomic<int64_t> count{0};
};

// Counts the stored operation writes on their way to the database.
class CountingHistory final : public operations::Repository {
 public:
  // Keeps a reference without owning it, so the wrapped repository must outlive this object.
  explicit CountingHistory(operations::Repository& rows) : rows_(rows) {}
  base::Status SaveOperation(const base::Context& ctx,
                             const operations::Operation& op) override {
    // Counts before forwarding, so a save that fails is included. The other methods forward
    // uncounted, which means the reported writes are SaveOperation calls alone, not deletions or
    // reconciliation.
    ++saves;
    return rows_.SaveOperation(ctx, op);
  }
  base::Result<std::vector<operations::Operation>> ListOperations(
      const base::Context& ctx, int limit) override {
    return rows_.ListOperations(ctx, limit);
  }
  base::Result<int64_t> ReconcileInterruptedOperations(
      const base::Context& ctx, base::Time now, std::string_view code,
      std::string_view message) override {
    return rows_.ReconcileInterruptedOperations(ctx, now, code, message);
  }
  base::Status DeleteFinishedOperation(const base::Context& ctx,
                                       std::string_view id) override {
    return rows_.DeleteFinishedOperation(ctx, id);
  }
  base::Result<int64_t> ClearFinishedOperations(
      const base::Context& ctx) override {
    return rows_.ClearFinishedOperations(ctx);
  }
  std::atomic<int64_t> saves{0};

 private:
  operations::Repository& rows_;
};

// Answers every id with success and a version that has only its id filled in, without any lookup,
// so version resolution adds no database reads to the measured time.
class AnyVersion final : public versions::VersionReader {
 public:
  base::Result<versions::GameVersion> Get(const base::Context&,
                                          std::string_view id) override {
    versions::GameVersion version;
    version.id = std::string(id);
    return version;
  }
  base::Result<versions::GameVersion> ResolveExecutable(
      const base::Context& ctx, std::string_view id) override {
    return Get(ctx, id);
  }
};

// The result of one import: the time from Start until Wait returns, and the two counters as they
// stood then.
struct Run {
  double seconds = 0;
  int64_t events = 0;
  int64_t writes = 0;
};

// Builds a separate database and set of services under `work` for each call, so counts and rows
// from one import do not leak into the next. The services hold references and pointers to one
// another, so each object is declared before those that use it.
Run Import(const fs::path& work, const fs::path& source) {
  fs::path data = work / "data";
  fs::create_directories(data);
  auto db = *platform::sqlite::Database::Open((data / "kestrune.db").string());
  platform::sqlite::VersionRows versions_rows(db);
  versions::GameVersion version;
  version.id = "1.20.4";
  version.installation_dir = (data / "versions/1.20.4").string();
  version.status = "installed";
  (void)versions_rows.SaveVersion(base::Context::Background(), version);
  platform::sqlite::InstanceRows rows(db);
  platform::sqlite::OperationRows operation_rows(db);
  CountingHistory history(operation_rows);
  CountingEvents events;
  Workers workers;
  operations::Manager manager(history, workers, &events);
  AnyVersion versions;
  mutations::Gate gate;
  platform::filesystem::ModFileManager mods;
  platform::instancedirectory::Storage storage(
      [&](const std::string& dir) { return mods.EnsureLayout(dir); });
  instances::CreateService create({.repository = &rows,
                                   .versions = &versions,
                                   .accounts = nullptr,
                                   .language = {},
                                   .gate = &gate,
                                   .directories = &storage,
                                   .events = &events,
                                   .data_root = data.string(),
                                   .now = base::Now,
                                   .new_id = base::NewId});
  platform::instancedirectory::MigrationStorage migration(
      platform::filesystem::SanitizeClientSettings);
  platform::filesystem::ImportDiskSpace space;
  // The creator callback joins the two services: the migration service asks for an instance
  // through it, and its `prepare` step is passed on to CreatePrepared.
  instances::MigrationService service(
      {.storage = &migration,
       .disk_space = &space,
       .creator =
           [&](const base::Context& ctx, instances::CreateInput input,
               const instances::PrepareFunc& prepare) {
             return create.CreatePrepared(ctx, std::move(input), prepare);
           },
       .operations = &manager,
       .reconcile = {},
       .now = base::Now,
       .new_id = base::NewId,
       .data_root = data.string()});
  // The clock starts only now, which leaves opening the database and wiring the services out of
  // the figure.
  auto start = std::chrono::steady_clock::now();
  auto started = service.Start(base::Context::Background(),
                               {.source_path = source.string(),
                                .name = "Imported",
                                .description = "",
                                .game_version_id = "1.20.4"});
  if (!started) {
    std::fprintf(stderr, "start failed: %s\n", started.error().Text().c_str());
    std::exit(1);
  }
  // Start only hands back an operation, whose id is used here to block until the work has
  // finished. The clock is read before the status is checked, and a failed import ends the program
  // instead of yielding a time.
  base::Status done = manager.Wait(base::Context::Background(), started->id);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!done) {
    std::fprintf(stderr, "import failed: %s\n", done.error().Text().c_str());
    std::exit(1);
  }
  return {seconds, events.count, history.saves};
}

}  // namespace

// The first argument decides which disk is measured, since sources, imports and copies all live
// below it. The process id in the folder name keeps simultaneous runs apart.
int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  int small_files = argc > 2 ? std::atoi(argv[2]) : 20000;
  int64_t large_mib = argc > 3 ? std::atoll(argv[3]) : 500;
  fs::path work = base / ("kestrune-import-bench-" + std::to_string(getpid()));

  BuildSmall(work / "small/VintagestoryData", small_files);
  Run small = Import(work / "small-import", work / "small/VintagestoryData");
  double small_cp =
      TimeCommand({"cp", "-a", (work / "small/VintagestoryData").string(),
                   (work / "small-cp").string()});
  // Frees the space of both results before the large files are built. The removal falls outside
  // both timings.
  fs::remove_all(work / "small-import");
  fs::remove_all(work / "small-cp");
  // A ratio of times, so lower is better: an import of 3 s beside a copy of 2 s prints 1.50,
  // within the aim.
  std::printf(
      "%d small files: import %.3f s (%lld events, %lld operation "
      "writes), cp -a %.3f s, time ratio %.2f (aim: at most 2.00)\n",
      small_files, small.seconds, static_cast<long long>(small.events),
      static_cast<long long>(small.writes), small_cp, small.seconds / small_cp);

  BuildLarge(work / "large/VintagestoryData", large_mib);
  Run large = Import(work / "large-import", work / "large/VintagestoryData");
  double large_cp =
      TimeCommand({"cp", "-a", (work / "large/VintagestoryData").string(),
                   (work / "large-cp").string()});
  double mib = 4.0 * static_cast<double>(large_mib);
  // Both sides move the same bytes, so the throughput ratio reduces to copy time over import time
  // and higher is better, the reverse of the small-file ratio. A copy of 4 s beside an import of 5
  // s gives 0.80, short of the aim.
  std::printf(
      "4 x %lld MiB: import %.1f MiB/s (%lld events, %lld operation "
      "writes), cp -a %.1f MiB/s, throughput ratio %.2f (aim: at "
      "least 0.90)\n",
      static_cast<long long>(large_mib), mib / large.seconds,
      static_cast<long long>(large.events),
      static_cast<long long>(large.writes), mib / large_cp,
      large_cp / large.seconds);
  fs::remove_all(work);
  return 0;
}
