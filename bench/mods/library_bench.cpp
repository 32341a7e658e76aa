// The downloaded-mod library with its installations: 2,000 stored releases
// and 100 instances of 50 catalog mods each, listed by the catalog service
// over the launcher's store and rows, beside a reference that walks the
// same folders with readdir, parses each record with nlohmann and runs the
// same 101 queries with plain SQLite. The listing aims at no more than 1.5
// times the reference.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/mods/catalog_service.hpp"
#include "internal/mods/identity.hpp"
#include "internal/platform/modstorage/store.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace sqlite = kestrune::platform::sqlite;
using kestrune::mods::DownloadedMod;

// The reference checks its result against kReleases, as the launcher's side does, and 100
// instances of 50 mods give 5,000 installed rows.
constexpr int kReleases = 2000;
constexpr int kInstances = 100;
constexpr int kModsPerInstance = 50;

// Two neighbouring releases share a mod: releases 278 and 279 both belong to mod "1139", while
// their release ids, "50278" and "50279", differ. The 2,000 releases therefore cover 1,000 mods.
std::string ModOf(int release) { return std::to_string(1000 + release / 2); }
std::string ReleaseOf(int release) { return std::to_string(50000 + release); }

// The store and the database, filled once for every benchmark.
class Library {
 public:
  // Filled on the first call and never destroyed, so the folder and its paths stay valid for the
  // listers, which also live until the process ends.
  static Library& Get() {
    static Library* library = new Library();
    return *library;
  }
  std::string StoreRoot() const { return root_ + "/cache/mods"; }
  std::string DatabasePath() const { return root_ + "/kestrune.db"; }

 private:
  Library() : root_(dir_.path().string()) {
    base::Context ctx;
    // Saving through the launcher's own store gives both sides the same record files to read.
    kestrune::platform::modstorage::Store store(StoreRoot());
    for (int r = 0; r < kReleases; ++r) {
      DownloadedMod m;
      m.schema_version = 1;
      m.mod_id = ModOf(r);
      m.version_id = ReleaseOf(r);
      m.slug = "mod-" + m.mod_id;
      m.name = "Mod " + m.mod_id;
      m.author_name = "someone";
      m.side = "both";
      // The two releases of a mod get versions 1.0.0 and 1.0.1. The installed rows below derive
      // their version from the release number in the same way, so a row agrees with its stored
      // release.
      m.downloaded_version = "1.0." + std::to_string(r % 2);
      m.game_versions = std::vector<std::string>{"1.21.0"};
      m.tags = std::vector<std::string>{"Tech", "Utility"};
      m.file_name = "mod.zip";
      m.file_path =
          StoreRoot() + "/" + m.mod_id + "/" + m.version_id + "/mod.zip";
      m.file_size = 1000 + r;
      m.download_url = "https://files.example/" + m.version_id + ".zip";
      // One second apart, so no two releases share a download time and sorting by it has a single
      // right order.
      m.downloaded_at = base::Time(std::chrono::seconds(1'700'000'000 + r));
      if (!store.Save(ctx, m)) std::abort();
    }
    auto db = sqlite::Database::Open(DatabasePath());
    if (!db) std::abort();
    kestrune::versions::GameVersion version;
    version.id = "1.21.0";
    version.status = "installed";
    if (!sqlite::VersionRows(*db).SaveVersion(ctx, version)) std::abort();
    sqlite::InstanceRows instances(*db);
    sqlite::ModRows rows(*db);
    for (int i = 0; i < kInstances; ++i) {
      kestrune::instances::Instance instance;
      instance.id = "instance-" + std::to_string(i);
      instance.name = "Instance " + std::to_string(i);
      instance.game_version_id = "1.21.0";
      instance.directory = root_ + "/instances/" + instance.id;
      instance.status = "ready";
      if (!instances.SaveInstance(ctx, instance)) std::abort();
      std::vector<kestrune::mods::ModChange> mods;
      for (int n = 0; n < kModsPerInstance; ++n) {
        // Spreads the mods over the releases: instance 2, n 5 gives 74 + 205 = 279, which is mod
        // 1139, release 50279. As 41 and 2000 have no common factor, the 50 picks of an instance
        // are all different. With 5,000 picks from 2,000 releases, some releases have several
        // users.
        const int r = (i * 37 + n * 41) % kReleases;
        kestrune::mods::InstalledMod mod;
        mod.id = instance.id + "-" + std::to_string(n);
        mod.instance_id = instance.id;
        mod.name = "Mod " + ModOf(r);
        mod.version = "1.0." + std::to_string(r % 2);
        mod.file_name = "mod" + std::to_string(n) + ".zip";
        mod.file_path = instance.directory + "/Mods/" + mod.file_name;
        mod.enabled = true;
        mod.managed = true;
        // This text is what ties an installed mod to a stored release; the reference parses it
        // back into the two ids and joins on them.
        mod.source = kestrune::mods::ModDbSource(ModOf(r), ReleaseOf(r));
        mods.push_back({mod});
      }
      // One call per instance, carrying its 50 changes together.
      if (!rows.ApplyModChanges(ctx, mods)) std::abort();
    }
    // The filling connection is closed before the launcher and the reference open their own on the
    // same file.
    if (!(*db)->Close()) std::abort();
  }

  // Must stay before root_, which is initialized from its path; members are initialized in
  // declaration order.
  testsupport::TempDir dir_{"kestrune-bench-library"};
  std::string root_;
};

// The catalog service with just the two ports that the listing is given here: the installed-mod
// rows and the store. Any failure aborts, so a broken setup cannot pass for a fast one.
class Launcher {
 public:
  Launcher() {
    auto db = sqlite::Database::Open(Library::Get().DatabasePath());
    if (!db) std::abort();
    db_ = *db;
    rows_ = std::make_unique<sqlite::ModRows>(db_);
    service_ = std::make_unique<kestrune::mods::CatalogService>(
        kestrune::mods::CatalogService::Ports{.repository = rows_.get(),
                                              .downloads = &store_});
  }
  size_t List() {
    auto listed = service_->ListDownloadedMods(ctx_);
    if (!listed || listed->size() != kReleases) std::abort();
    return listed->size();
  }

 private:
  base::Context ctx_;
  // Initialized before the constructor body runs, so this is where the first Library::Get() may
  // fill the folder.
  kestrune::platform::modstorage::Store store_{Library::Get().StoreRoot()};
  std::shared_ptr<sqlite::Database> db_;
  std::unique_ptr<sqlite::ModRows> rows_;
  // Declared after the store and the rows it points to, so it is destroyed before them.
  std::unique_ptr<kestrune::mods::CatalogService> service_;
};

// The least the listing must do: every record file read and parsed, the
// instances and each instance's installed records read, each release given
// its users and the whole sorted by download time.
class Reference {
 public:
  Reference() {
    if (sqlite3_open(Library::Get().DatabasePath().c_str(), &db_) !=
        SQLITE_OK) {
      std::abort();
    }
    // `last_played_at IS NULL` is 0 for played instances and 1 for the others, so those never
    // played come last. The statements are prepared once and reused, which keeps SQL parsing out
    // of the timed listings.
    Prepare(
        "SELECT id, name, directory, game_version_id FROM instances ORDER BY "
        "last_played_at IS NULL, last_played_at DESC, created_at DESC",
        &instances_);
    Prepare(
        "SELECT id, instance_id, name, version, file_name, file_path, "
        "enabled, managed, source, update_policy, size_bytes, installed_at, "
        "updated_at FROM installed_mods WHERE instance_id=? ORDER BY name",
        &mods_);
  }
  ~Reference() {
    // The statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    sqlite3_finalize(instances_);
    sqlite3_finalize(mods_);
    sqlite3_close(db_);
  }
  // Reads the records, collects the names of the users of each release, joins the two by key and
  // sorts. That takes one query for the instances and one for each of them, 101 in all.
  size_t List() {
    std::vector<Release> releases;
    Walk(Library::Get().StoreRoot(), releases);
    std::map<std::string, std::vector<std::string>> users;
    std::vector<std::pair<std::string, std::string>> instances;
    while (sqlite3_step(instances_) == SQLITE_ROW) {
      instances.emplace_back(Text(instances_, 0), Text(instances_, 1));
    }
    // A statement has to be reset before it can be stepped from the start again, here by the next
    // call of List.
    sqlite3_reset(instances_);
    for (const auto& [id, name] : instances) {
      // SQLITE_TRANSIENT makes SQLite keep its own copy of the id. Binding is only allowed on a
      // reset statement, so the reset at the end of each turn is needed for the next one.
      sqlite3_bind_text(mods_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(mods_) == SQLITE_ROW) {
        // Columns count from 0, so 8 is `source` in the select list; adding a column before it
        // shifts this number.
        std::string source = Text(mods_, 8);
        if (auto r = kestrune::mods::ParseModDbSource(source)) {
          // The key must be built just as Read builds Release::key, such as "1139:50279", or the
          // join finds nothing.
          users[r->mod_id + ":" + r->release_id].push_back(name);
        }
      }
      sqlite3_reset(mods_);
    }
    for (Release& r : releases) {
      if (auto it = users.find(r.key); it != users.end()) r.users = it->second;
    }
    std::stable_sort(releases.begin(), releases.end(),
                     [](const Release& a, const Release& b) {
                       // Compares the recorded times as text, newest first; equal texts keep the
                       // order of the walk.
                       return a.downloaded_at > b.downloaded_at;
                     });
    if (releases.size() != kReleases) std::abort();
    return releases.size();
  }

 private:
  struct Release {
    // The whole parsed record is kept, so the reference also pays for holding it, not just for the
    // two ids and the time.
    nlohmann::json record;
    std::string key;
    std::string downloaded_at;
    std::vector<std::string> users;
  };
  void Prepare(const char* sql, sqlite3_stmt** stmt) {
    if (sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) != SQLITE_OK) {
      std::abort();
    }
  }
  static std::string Text(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    // A NULL column becomes an empty string. The copy matters: SQLite's pointer does not outlast
    // the next step.
    return text == nullptr ? std::string()
                           : reinterpret_cast<const char*>(text);
  }
  // Collects a folder's entries, closes it, then goes down in name order, so one directory is open
  // at a time however deep the tree is. Folders are told by d_type, which the filesystem has to
  // fill in.
  static void Walk(const std::string& folder, std::vector<Release>& out) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) std::abort();
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (dirent* e = ::readdir(dir)) {
      // Skipping names that start with a dot leaves out "." and "..", which would otherwise make
      // the recursion endless.
      if (e->d_name[0] != '.') entries.emplace_back(e->d_name, e->d_type);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, type] : entries) {
      const std::string path = folder + "/" + name;
      if (type == DT_DIR) {
        Walk(path, out);
      } else if (name == "metadata.json") {
        out.push_back(Read(path));
      }
    }
  }
  static Release Read(const std::string& path) {
    std::string text;
    // O_NOFOLLOW makes the open fail, and so abort, if the record is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) std::abort();
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    Release r;
    r.record = nlohmann::json::parse(text);
    // A missing field yields an empty string instead of an exception; text that is not JSON makes
    // the parse above throw.
    r.key = r.record.value("modId", "") + ":" + r.record.value("versionId", "");
    r.downloaded_at = r.record.value("downloadedAt", "");
    return r;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* instances_ = nullptr;
  sqlite3_stmt* mods_ = nullptr;
};

// Each Lister type gets its own static object, kept when the library calls the function again with
// another iteration count. The one listing before the loop warms it up untimed, so opening the
// database and filling the library are not measured.
template <typename Lister>
void ListLibrary(benchmark::State& state) {
  static Lister* lister = new Lister();
  lister->List();
  for (auto _ : state) benchmark::DoNotOptimize(lister->List());
  // Reported as releases per second, not listings per second.
  state.SetItemsProcessed(state.iterations() * kReleases);
}

void BM_ListDownloadedMods(benchmark::State& state) {
  ListLibrary<Launcher>(state);
}
void BM_ReferenceLibrary(benchmark::State& state) {
  ListLibrary<Reference>(state);
}

// Side by side in the same run, under the same load.
BENCHMARK(BM_ListDownloadedMods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
