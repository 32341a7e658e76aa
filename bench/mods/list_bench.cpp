// Listing an instance of 1,000 mod archives, each of a few dozen entries:
// the first listing (every file adopted as a new record) and a repeated one
// (every record saved again), beside a reference that reads the folder,
// reads each archive's metadata and upserts one row per file in a single
// transaction with plain SQLite. The listing aims at no more than 1.5 times
// the reference.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/id.hpp"
#include "internal/mods/service.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace {

namespace fs = std::filesystem;
using velquist::modinfo::testkit::ArchiveEntry;

// Cold and Warm drive two listers, Launcher and Reference, through the same Forget and List calls
// over one shared folder of archives. Forget works on the lister's own database and leaves the
// folder alone, so both sides keep reading the same files. The folder and both listers are made on
// first use and kept until the process ends, so rows left by one benchmark are still there for the
// next. Cold therefore clears them before each timed listing, while Warm makes one untimed listing
// to be sure they exist.
constexpr int kMods = 1000;
constexpr int kAssets = 40;

// One instance with its 1,000 archives, shared by every benchmark.
class Instance {
 public:
  static Instance& Get() {
    // Built by the first caller and never deleted, so the folder cannot vanish during static
    // destruction while a lister still has a database open in it.
    static Instance* instance = new Instance();
    return *instance;
  }
  const std::string& Root() const { return root_; }
  std::string Mods() const { return root_ + "/instances/i/Mods"; }

 private:
  Instance() : root_(dir_.path().string()) {
    fs::create_directories(Mods());
    for (int n = 0; n < kMods; ++n) {
      std::vector<ArchiveEntry> entries;
      for (int a = 0; a < kAssets; ++a) {
        entries.push_back({"assets/mod" + std::to_string(n) + "/tex" +
                               std::to_string(a) + ".png",
                           std::string(64, 'p'), false});
      }
      // The number is spliced between raw string pieces: n = 7 gives {"modid":"mod7","name":"Mod
      // 7","version":"1.0.7"}, so ids, names and versions all differ between archives.
      entries.push_back(
          {"modinfo.json", R"({"modid":"mod)" + std::to_string(n) +
                               R"(","name":"Mod )" + std::to_string(n) +
                               R"(","version":"1.0.)" + std::to_string(n) +
                               R"("})"});
      velquist::modinfo::testkit::WriteArchive(
          Mods() + "/mod" + std::to_string(n) + ".zip", entries);
    }
  }
  // Must stay declared before root_, whose initializer reads this folder's path.
  testsupport::TempDir dir_{"kestrune-bench-mods"};
  std::string root_;
};

// The launcher's store and service over a database of its own.
class Launcher {
 public:
  explicit Launcher(const std::string& db_path) {
    db_ = platform_sqlite_open(db_path);
    namespace sqlite = kestrune::platform::sqlite;
    kestrune::versions::GameVersion version;
    version.id = "1.21.0";
    version.status = "installed";
    // Saved ahead of the instance, which names this version by the same id, "1.21.0".
    if (!sqlite::VersionRows(db_).SaveVersion(ctx_, version)) std::abort();
    kestrune::instances::Instance instance;
    instance.id = "i";
    instance.name = "Bench";
    instance.game_version_id = "1.21.0";
    instance.directory = Instance::Get().Root() + "/instances/i";
    instance.status = "ready";
    if (!sqlite::InstanceRows(db_).SaveInstance(ctx_, instance)) std::abort();
    rows_ = std::make_unique<sqlite::ModRows>(db_);
    // The service gets plain pointers to rows_ and files_, so a Launcher must stay where it was
    // built and both members must outlive the service.
    service_ = std::make_unique<kestrune::mods::Service>(
        kestrune::mods::Service::Ports{.repository = rows_.get(),
                                       .files = &files_,
                                       .new_id = base::NewId});
  }
  void List() {
    auto listed = service_->ListMods(ctx_, "i");
    // The count check keeps a listing that missed archives from passing as a fast one.
    if (!listed || listed->size() != kMods) std::abort();
  }
  // Reads the stored rows directly, not through the service, and turns each into a removal, so the
  // next List meets every file as unknown. On a new database the list of changes is simply empty.
  void Forget() {
    auto listed = rows_->ListMods(ctx_, "i");
    if (!listed) std::abort();
    std::vector<kestrune::mods::ModChange> gone;
    for (const auto& mod : *listed) gone.push_back({mod, /*remove=*/true});
    if (!rows_->ApplyModChanges(ctx_, gone)) std::abort();
  }

 private:
  static std::shared_ptr<kestrune::platform::sqlite::Database>
  platform_sqlite_open(const std::string& path) {
    auto db = kestrune::platform::sqlite::Database::Open(path);
    if (!db) std::abort();
    return *db;
  }
  base::Context ctx_;
  std::shared_ptr<kestrune::platform::sqlite::Database> db_;
  std::unique_ptr<kestrune::platform::sqlite::ModRows> rows_;
  kestrune::platform::filesystem::ModFileManager files_;
  // Declared last so that it is destroyed first, before the rows and file manager it points to.
  std::unique_ptr<kestrune::mods::Service> service_;
};

// The least the listing must do: the folder, each archive's metadata and
// one upsert per file in one transaction.
class Reference {
 public:
  explicit Reference(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) std::abort();
    // The launcher's own durability: a commit reaches the disk.
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode the NORMAL setting would leave syncing to checkpoints; FULL syncs the log at
    // every commit, and that cost belongs in the comparison.
    Exec("PRAGMA synchronous=FULL");
    // There is no IF NOT EXISTS, so a database that already holds this table aborts the run; the
    // path must name a new file.
    Exec(
        "CREATE TABLE mods (file_path TEXT PRIMARY KEY, id TEXT, name TEXT, "
        "version TEXT, size INTEGER, updated_at TEXT)");
    // Compiled once and reused for every file. On a known file_path the update leaves id out, so a
    // repeated listing keeps the first id and the newly made one is dropped.
    sqlite3_prepare_v2(db_,
                       "INSERT INTO mods VALUES (?, ?, ?, ?, ?, ?) ON "
                       "CONFLICT(file_path) DO UPDATE SET name=excluded.name, "
                       "version=excluded.version, size=excluded.size, "
                       "updated_at=excluded.updated_at",
                       -1, &upsert_, nullptr);
  }
  ~Reference() {
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(upsert_);
    sqlite3_close(db_);
  }
  void List() {
    const std::string folder = Instance::Get().Mods();
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(dir)) {
      // Drops "." and ".." along with every hidden name.
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting is by bytes, so mod10.zip comes before mod2.zip, and rows
    // are then written in primary key order.
    std::sort(names.begin(), names.end());
    // One transaction around the loop means one synced commit for the whole listing instead of one
    // per archive.
    Exec("BEGIN");
    for (const std::string& name : names) {
      const std::string path = folder + "/" + name;
      struct stat info;
      // lstat does not follow symbolic links, so a link is skipped even when it leads to a regular
      // file. The same call supplies the size stored below.
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      auto meta = velquist::modinfo::ReadArchive(path);
      if (!meta) std::abort();
      const std::string id = base::NewId();
      // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on strings
      // that die with this pass of the loop.
      sqlite3_bind_text(upsert_, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(upsert_, 2, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(upsert_, 3, meta->name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(upsert_, 4, meta->version.c_str(), -1,
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(upsert_, 5, info.st_size);
      sqlite3_bind_text(upsert_, 6, "2027-01-01T00:00:00Z", -1, SQLITE_STATIC);
      if (sqlite3_step(upsert_) != SQLITE_DONE) std::abort();
      // Without the reset, the next pass could not bind new values to a statement that has already
      // run. Old bindings survive a reset, but all six are overwritten each time.
      sqlite3_reset(upsert_);
    }
    Exec("COMMIT");
  }
  void Forget() { Exec("DELETE FROM mods"); }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::abort();
    }
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
};

// Works with any type that has Forget and List. Clearing happens with the clock paused, so only
// the listing of unknown files is timed.
template <typename Lister>
void Cold(benchmark::State& state, Lister& lister) {
  for (auto _ : state) {
    state.PauseTiming();
    lister.Forget();
    state.ResumeTiming();
    lister.List();
  }
  state.SetItemsProcessed(state.iterations() * kMods);
}

template <typename Lister>
void Warm(benchmark::State& state, Lister& lister) {
  // Fills the rows before timing starts, so the result is the same when this benchmark is run
  // alone through a filter.
  lister.List();
  for (auto _ : state) lister.List();
  state.SetItemsProcessed(state.iterations() * kMods);
}

// Called as an argument to Cold or Warm, so building the archives and opening the database finish
// before any timed loop. The database lies in the root, outside the Mods folder being listed.
Launcher& TheLauncher() {
  static Launcher* launcher =
      new Launcher(Instance::Get().Root() + "/kestrune.db");
  return *launcher;
}
Reference& TheReference() {
  static Reference* reference =
      new Reference(Instance::Get().Root() + "/reference.db");
  return *reference;
}

void BM_ListModsCold(benchmark::State& state) { Cold(state, TheLauncher()); }
void BM_ReferenceCold(benchmark::State& state) { Cold(state, TheReference()); }
void BM_ListModsWarm(benchmark::State& state) { Warm(state, TheLauncher()); }
void BM_ReferenceWarm(benchmark::State& state) { Warm(state, TheReference()); }

// Each beside its reference in the same run, under the same load.
BENCHMARK(BM_ListModsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListModsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWarm)->Unit(benchmark::kMillisecond);

}  // namespace
