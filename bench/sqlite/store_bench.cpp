// The store's hot paths: opening and migrating a new database, saving many
// operations (each its own commit, as the operation manager saves them) and
// listing the library of instances.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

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

std::shared_ptr<Database> OpenOrDie(const std::string& path) {
  auto store = Database::Open(path);
  if (!store) {
    fprintf(stderr, "open: %s\n", store.error().Text().c_str());
    abort();
  }
  return *store;
}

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
    Check(store->Close());
  }
}
BENCHMARK(BM_OpenAndMigrateNewDatabase)->Unit(benchmark::kMillisecond);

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
      Check(OperationRows(store).SaveOperation(ctx, MakeOperation(i, now)));
    }
    state.PauseTiming();
    Check(store->Close());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Save10000Operations)->Unit(benchmark::kMillisecond);

void BM_List1000Instances(benchmark::State& state) {
  TempDir dir;
  auto store = OpenOrDie(dir.path() + "/kestrune.db");
  base::Context ctx;
  base::Time now = base::Now();
  kestrune::versions::GameVersion version;
  version.id = "v1";
  version.name = "1.20.4";
  version.installation_dir = dir.path() + "/versions/v1";
  version.executable_path = dir.path() + "/versions/v1/Vintagestory";
  version.installed_at = now;
  Check(VersionRows(store).SaveVersion(ctx, version));
  InstanceRows instances(store);
  for (int i = 0; i < 1000; ++i) {
    kestrune::instances::Instance instance;
    instance.id = "instance-" + std::to_string(i);
    instance.name = "Instance " + std::to_string(i);
    instance.game_version_id = "v1";
    instance.directory = dir.path() + "/instances/" + instance.id;
    instance.cover_path = instance.directory + "/cover.png";
    instance.status = "ready";
    instance.launch_arguments = {"--fast", "--verbose"};
    instance.environment_variables = {{"A", "1"}, {"B", "2"}};
    instance.created_at = now + std::chrono::seconds(i);
    if (i % 3 == 0) instance.last_played_at = now + std::chrono::hours(i);
    instance.updated_at = now;
    Check(instances.SaveInstance(ctx, instance));
  }
  for (auto _ : state) {
    auto list = instances.ListInstances(ctx);
    Check(list);
    benchmark::DoNotOptimize(list->data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_List1000Instances)->Unit(benchmark::kMillisecond);

}  // namespace
