// The store's hot paths: opening and migrating a new database (beside a
// reference that creates the same schema in one transaction with the plain
// C interface), saving many operations (each its own commit, as the
// operation manager saves them) and listing the library of instances. Every
// figure is wall-clock time: the commits wait for the disk, which CPU time
// does not show.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"

namespace {

using kestrune::platform::sqlite::Database;
using kestrune::platform::sqlite::InstanceRows;
using kestrune::platform::sqlite::OperationRows;
using kestrune::platform::sqlite::VersionRows;
using TempDir = testsupport::TextTempDir;

// Unwraps the result of `Database::Open`, or prints the error and ends the process: no figure
// means anything without a store. The shared pointer lets row objects such as `OperationRows` use
// the same open store.
std::shared_ptr<Database> OpenOrDie(const std::string& path) {
  auto store = Database::Open(path);
  if (!store) {
    fprintf(stderr, "open: %s\n", store.error().Text().c_str());
    abort();
  }
  return *store;
}

// Takes any result that tests as a bool and carries an `error()`, so it serves the status of a
// close, a save and a whole list alike. The reference parameter keeps a list of 100,000 instances
// from being copied just to be checked.
template <typename T>
void Check(const T& result) {
  if (!result) {
    fprintf(stderr, "%s\n", result.error().Text().c_str());
    abort();
  }
}

void BM_OpenAndMigrateNewDatabase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    state.ResumeTiming();
    auto store = OpenOrDie(dir.path() + "/kestrune.db");
    // Closing is part of the timed work here, as it is in the reference below.
    Check(store->Close());
  }
}
BENCHMARK(BM_OpenAndMigrateNewDatabase)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: the final schema as one script in one transaction, in
// write-ahead-log mode with synchronous=FULL like the store.
void BM_ReferenceSchemaInOneTransaction(benchmark::State& state) {
  // Read once before the loop, so that loading the script from disk is in no iteration's time.
  const std::string schema =
      testsupport::ReadFile(std::string(KST_SQLITE_TESTDATA) + "/schema.sql");
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    state.ResumeTiming();
    sqlite3* db = nullptr;
    if (sqlite3_open((dir.path() + "/kestrune.db").c_str(), &db) != SQLITE_OK)
      abort();
    const std::string script =
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; BEGIN; " +
        schema + " COMMIT;";
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db));
      abort();
    }
    sqlite3_close(db);
  }
}
BENCHMARK(BM_ReferenceSchemaInOneTransaction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The number `i` gives every operation its own id, so the 10,000 saves concern 10,000 different
// operations. It also spaces their creation times by one millisecond: operation 9999 is dated
// 9.999 s after `now`. The progress of 0.5 agrees with 1 MiB of 2 MiB.
kestrune::operations::Operation MakeOperation(int i, base::Time now) {
  kestrune::operations::Operation op;
  op.id = "op-" + std::to_string(i);
  op.type = "game_version_download";
  op.title = "Downloading Vintage Story 1.20." + std::to_string(i);
  op.title_key = "operation_downloading_game_version";
  op.title_params = {{"name", "1.20." + std::to_string(i)}};
  op.status = "running";
  op.progress = 0.5;
  op.current_bytes = 1 << 20;
  op.total_bytes = 2 << 20;
  op.created_at = now + std::chrono::milliseconds(i);
  op.started_at = op.created_at;
  return op;
}

void BM_Save10000Operations(benchmark::State& state) {
  base::Time now = base::Now();
  base::Context ctx;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    auto store = OpenOrDie(dir.path() + "/kestrune.db");
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      // Building the operation and the short-lived `OperationRows` is inside the timed part, once
      // per save.
      Check(OperationRows(store).SaveOperation(ctx, MakeOperation(i, now)));
    }
    state.PauseTiming();
    Check(store->Close());
    // The timer has to run again before the iteration ends: the next one starts with
    // `PauseTiming`, which expects a running timer.
    state.ResumeTiming();
  }
  // Counts saves, not iterations, so the reported rate is operations per second.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Save10000Operations)->Unit(benchmark::kMillisecond)->UseRealTime();

// The order matters to `RawInstance` and to the SELECT list in `Library`, which fill these columns
// by position: 0 to 10 are read as texts, 11 is the pinned flag and 12 to 14 are the times. A
// column added or moved here must be changed in both.
constexpr const char* kInstanceColumns =
    "id, name, description, game_version_id, game_client, "
    "default_account_id, directory, cover_path, status, launch_arguments, "
    "environment_variables, is_pinned, last_played_at, created_at, updated_at";

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    fprintf(stderr, "%s\n", message);
    abort();
  }
}

// A store holding `count` instances: one saved through the store, the rest
// copied from it in one statement (each its own commit would take minutes),
// with their own ids, folders and times; every third has been played.
class Library {
 public:
  // Needs a `count` of at least 2, since the recursive query yields its first row whatever the
  // limit. For 1000 the limit is `i < 999`, so `i` runs from 1 to 999 and, with instance-0, makes
  // 1000 rows.
  explicit Library(int count)
      : path_(dir_.path() + "/kestrune.db"), store_(OpenOrDie(path_)) {
    base::Context ctx;
    base::Time now = base::Now();
    kestrune::versions::GameVersion version;
    version.id = "v1";
    version.name = "1.20.4";
    version.installation_dir = dir_.path() + "/versions/v1";
    version.executable_path = dir_.path() + "/versions/v1/Vintagestory";
    version.installed_at = now;
    // The version goes in first because the instance below refers to it by its id, "v1".
    Check(VersionRows(store_).SaveVersion(ctx, version));
    kestrune::instances::Instance instance;
    instance.id = "instance-0";
    instance.name = "Instance 0";
    instance.game_version_id = "v1";
    instance.directory = dir_.path() + "/instances/" + instance.id;
    instance.cover_path = instance.directory + "/cover.png";
    instance.status = "ready";
    instance.launch_arguments = {"--fast", "--verbose"};
    instance.environment_variables = {{"A", "1"}, {"B", "2"}};
    instance.created_at = now;
    instance.last_played_at = now;
    instance.updated_at = now;
    Check(InstanceRows(store_).SaveInstance(ctx, instance));
    sqlite3* db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) abort();
    // The join with the single row instance-0 gives one copy per `i`. Where `i` is not divisible
    // by 3 the CASE has no ELSE and leaves `last_played_at` NULL, so the list falls back on the
    // creation time: instance 3 sorts by a time 3 hours ahead, instance 4 by one 4 seconds ahead.
    Exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
         "WHERE i < " + std::to_string(count - 1) + ") "
         "INSERT INTO instances (" + kInstanceColumns + ") "
         "SELECT 'instance-' || i, 'Instance ' || i, description, "
         "game_version_id, game_client, default_account_id, "
         "'instances/instance-' || i, 'instances/instance-' || i || "
         "'/cover.png', status, launch_arguments, environment_variables, "
         "is_pinned, CASE WHEN i % 3 = 0 THEN strftime('%Y-%m-%dT%H:%M:%fZ', "
         "'now', '+' || i || ' hours') END, strftime('%Y-%m-%dT%H:%M:%fZ', "
         "'now', '+' || i || ' seconds'), updated_at "
         "FROM n, instances WHERE instances.id = 'instance-0'");
    sqlite3_close(db);
  }
  const std::string& Path() const { return path_; }
  const std::shared_ptr<Database>& Store() const { return store_; }

 private:
  // Declaration order is needed here: the path is built from the folder and the store is opened
  // from the path. Destruction runs in reverse, so this reference to the store is dropped before
  // the folder goes.
  TempDir dir_;
  std::string path_;
  std::shared_ptr<Database> store_;
};

void BM_ListInstances(benchmark::State& state) {
  // Built once outside the loop, so filling the database is not timed.
  Library library(static_cast<int>(state.range(0)));
  InstanceRows instances(library.Store());
  base::Context ctx;
  for (auto _ : state) {
    auto list = instances.ListInstances(ctx);
    Check(list);
    // A short or overlong list would make the rate below wrong, so it ends the run.
    if (list->size() != static_cast<size_t>(state.range(0))) abort();
    benchmark::DoNotOptimize(list->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListInstances)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: the store's own statement through the plain C interface,
// each row's columns copied into a record of texts and numbers.
struct RawInstance {
  // Columns 0 to 10 of `kInstanceColumns`; `times` takes columns 12 to 14.
  std::string text[11];
  int64_t pinned = 0;
  std::string times[3];
};

// NULL becomes an empty text, as for the last played time of an instance never played. The bytes
// are copied because SQLite's pointer holds only until the next step or finalize. The length is
// asked for after the text, so it counts the UTF-8 form just fetched.
std::string ColumnText(sqlite3_stmt* stmt, int col) {
  const auto* text =
      reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  if (text == nullptr) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

void BM_ReferenceListQuery(benchmark::State& state) {
  Library library(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  if (sqlite3_open(library.Path().c_str(), &db) != SQLITE_OK) abort();
  // The times are compared as text, so the closing Z is trimmed: "05Z" would sort after "05.5Z",
  // as Z is greater than the point, while "05" sorts before "05.5" as it should.
  const std::string sql =
      std::string("SELECT ") + kInstanceColumns +
      " FROM instances "
      "ORDER BY rtrim(COALESCE(last_played_at, created_at), 'Z') DESC";
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    // Prepared anew in each iteration, so compiling the statement counts towards the reference's
    // time.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      abort();
    std::vector<RawInstance> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      RawInstance row;
      for (int c = 0; c < 11; ++c) row.text[c] = ColumnText(stmt, c);
      row.pinned = sqlite3_column_int64(stmt, 11);
      for (int c = 0; c < 3; ++c) row.times[c] = ColumnText(stmt, 12 + c);
      rows.push_back(std::move(row));
    }
    // Each statement is finalized before the next is prepared; `sqlite3_close` after the loop
    // would refuse to close a connection that still had one open.
    sqlite3_finalize(stmt);
    if (rows.size() != static_cast<size_t>(state.range(0))) abort();
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReferenceListQuery)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
