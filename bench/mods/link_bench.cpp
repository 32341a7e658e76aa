// Linking an instance of 200 local mods that a warm catalog of 20,000 mods
// does not know, beside a reference made of the instance's listing and a
// loop that reads the 200 archives' metadata and looks each declared mod id
// up in a map built beforehand. Linking aims at no more than 1.5 times the
// reference: every match asks the catalog for its listing, which must not
// cost a walk or a copy of the whole catalog.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/id.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/mods/service.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/modcatalog/client.hpp"
#include "internal/platform/modstorage/store.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/moddb/catalog_testing.hpp"
#include "velquist/modinfo/archive_testing.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace {

namespace fs = std::filesystem;
namespace mods = kestrune::mods;
namespace sqlite = kestrune::platform::sqlite;
using velquist::moddb::testkit::FakeMod;

// No local mod id may occur in the catalog: Link and Reference both abort on a match.
constexpr int kCatalogMods = 20'000;
constexpr int kLocalMods = 200;

// The instance, its records, the services and the warm catalog, made once.
class Bench {
 public:
  // Both benchmarks share this one object, so they work on the same files, rows and catalog. It is
  // built on the first call, outside the timed loops, and never destroyed.
  static Bench& Get() {
    static Bench* bench = new Bench();
    return *bench;
  }

  // All 200 mods must come back unmatched. An unexpected match aborts the run, since later passes
  // would then no longer repeat the same work.
  void Link() {
    mods::Partial<mods::LinkLocalModsResult> linked =
        catalog_service_->LinkLocalMods(ctx_, "i");
    if (!linked || linked.value.not_matched.size() != kLocalMods) std::abort();
  }

  // The least linking must do: the listing, each file's metadata and one
  // look-up per declared id.
  void Reference() {
    // Uses the same listing service that the catalog service gets as its lister, so that cost is
    // on both sides.
    auto listed = service_->ListMods(ctx_, "i");
    if (!listed || listed->size() != kLocalMods) std::abort();
    int found = 0;
    for (const mods::InstalledMod& mod : *listed) {
      auto info = velquist::modinfo::ReadArchive(mod.file_path);
      if (!info) std::abort();
      found += declared_.contains(info->mod_id);
    }
    // Checks that the look-ups miss as they do in Link, and gives their result a use.
    if (found != 0) std::abort();
  }

 private:
  // The order matters: the server must run before its address is read, and WriteInstance creates
  // rows_, whose pointer both services receive.
  Bench() : root_(dir_.path().string()) {
    ServeCatalog();
    WriteInstance();
    // The client gets the address with /api appended, and the fake server answers the catalog
    // under /api/mods.
    catalog_ = std::make_unique<kestrune::platform::modcatalog::Client>(
        velquist::vshttp::Options{.base_url = api_.server.BaseUrl() + "/api",
                                  .http = velquist::vshttp::Client()});
    store_ = std::make_unique<kestrune::platform::modstorage::Store>(
        root_ + "/cache/mods");
    service_ = std::make_unique<mods::Service>(mods::Service::Ports{
        .repository = rows_.get(), .files = &files_, .new_id = base::NewId});
    // Holds pointers to the members built above, so rows_, catalog_, store_ and service_ must not
    // be replaced afterwards.
    catalog_service_ =
        std::make_unique<mods::CatalogService>(mods::CatalogService::Ports{
            .repository = rows_.get(),
            .catalog = catalog_.get(),
            .downloads = store_.get(),
            .lister = service_.get(),
            .gate = &gate_,
            .lock = &lock_,
            .new_id = base::NewId,
        });
    auto listing = catalog_->List(ctx_);
    if (!listing) std::abort();
    for (const mods::ModSummary& mod : *listing) {
      // Maps each declared id to its catalog mod, built here so that Reference pays only for
      // look-ups. If two mods declare the same id, the later one in the listing wins.
      for (const std::string& id : mod.mod_id_strings) declared_[id] = mod.id;
    }
    Link();  // the records and the catalog's index exist from here on
  }

  void ServeCatalog() {
    std::vector<FakeMod> catalog;
    catalog.reserve(kCatalogMods);
    for (int i = 1; i <= kCatalogMods; ++i) {
      catalog.push_back(FakeMod(i, fmt::format("Mod {}", i))
                            .Summary("Adds things to the game.")
                            .Tags({"Tech", "QoL"}));
    }
    // The body for 20,000 mods is built once, when the route is registered, and the route is in
    // place before the server starts.
    api_.server.Get("/api/mods",
                    testsupport::Respond(
                        200, velquist::moddb::testkit::CatalogBody(catalog),
                        "application/json; charset=utf-8"));
    api_.server.Start();
  }

  // Writes the archives straight into the Mods folder and stores a version and an instance, but no
  // installed-mod rows; those come from the first Link in the constructor.
  void WriteInstance() {
    const std::string instance_dir = root_ + "/instances/i";
    fs::create_directories(instance_dir + "/Mods");
    for (int n = 0; n < kLocalMods; ++n) {
      velquist::modinfo::testkit::WriteArchive(
          fmt::format("{}/Mods/local{}.zip", instance_dir, n),
          {{"modinfo.json",
            fmt::format(R"({{"modid":"local{}","version":"1.0.{}"}})", n, n)}});
    }
    auto db = sqlite::Database::Open(root_ + "/kestrune.db");
    if (!db) std::abort();
    db_ = *db;
    kestrune::versions::GameVersion version;
    version.id = "1.21.0";
    version.status = "installed";
    if (!sqlite::VersionRows(db_).SaveVersion(ctx_, version)) std::abort();
    kestrune::instances::Instance instance;
    instance.id = "i";
    instance.name = "Bench";
    instance.game_version_id = "1.21.0";
    // The row must name the folder that holds the archives written above, as the listing starts
    // from the instance.
    instance.directory = instance_dir;
    instance.status = "ready";
    if (!sqlite::InstanceRows(db_).SaveInstance(ctx_, instance)) std::abort();
    // Kept as a member because both services use it through a plain pointer for as long as they
    // live.
    rows_ = std::make_unique<sqlite::ModRows>(db_);
  }

  base::Context ctx_;
  // Must stay before root_, which the constructor initializes from its path.
  testsupport::TempDir dir_{"kestrune-bench-link"};
  std::string root_;
  velquist::moddb::testkit::FakeApi api_;
  std::shared_ptr<sqlite::Database> db_;
  std::unique_ptr<sqlite::ModRows> rows_;
  kestrune::platform::filesystem::ModFileManager files_;
  std::unique_ptr<kestrune::platform::modcatalog::Client> catalog_;
  std::unique_ptr<kestrune::platform::modstorage::Store> store_;
  kestrune::mutations::Gate gate_;
  mods::testkit::FakeLock lock_;
  std::unique_ptr<mods::Service> service_;
  std::unique_ptr<mods::CatalogService> catalog_service_;
  // Filled once in the constructor and only read afterwards.
  std::unordered_map<std::string, std::string> declared_;
};

// Whichever benchmark runs first builds the shared object, before its loop starts, so the setup is
// in neither time. The rate counts local mods: one pass is 200 items.
void BM_LinkLocalMods(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) bench.Link();
  state.SetItemsProcessed(state.iterations() * kLocalMods);
}
BENCHMARK(BM_LinkLocalMods)->Unit(benchmark::kMillisecond);

// Counts items as the benchmark above does, so the two rates can be compared directly; the records
// already exist, because building the object has linked once.
void BM_LinkLocalModsReference(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) bench.Reference();
  state.SetItemsProcessed(state.iterations() * kLocalMods);
}
BENCHMARK(BM_LinkLocalModsReference)->Unit(benchmark::kMillisecond);

}  // namespace
