/*
 * Drives CatalogService through its public calls with fakes for the catalog, the library and the
 * repository, and real zip files on disk, since the service opens each archive to read its
 * dependencies. One test checks that a very long dependency chain is resolved from the library
 * alone; the other checks that an installation copies its file while the folders of the instance
 * are held. The library is filled beforehand in both, so neither gives the service a downloader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <string>

#include "internal/mods/catalog_service.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/versions/reader.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::mods {
namespace {

using testkit::FakeCatalog;
using testkit::FakeDownloads;
using testkit::MemoryRepository;

// A chain m0 → m1 → … whose releases are all in the library: resolved
// without a transfer and without growing the thread's stack per link.
TEST(CatalogDownloadTest, ALongChainOfDependenciesResolves) {
  constexpr int kLength = 3000;
  testsupport::TextTempDir tmp;
  FakeCatalog catalog;
  FakeDownloads library;
  MemoryRepository repository;
  ModTaskManager tasks(nullptr);
  for (int i = 0; i < kLength; ++i) {
    const std::string id = std::to_string(i);
    const std::string path = tmp.path() + "/m" + id + ".zip";
    std::string info = R"({"modid":"m)" + id + R"(","version":"1.0.0")";
    // The last link declares no dependencies and so ends the chain. The first archive reads
    // {"modid":"m0","version":"1.0.0","dependencies":{"m1":"*"}}, its last brace being added when
    // it is written.
    if (i + 1 < kLength) {
      info += R"(,"dependencies":{"m)" + std::to_string(i + 1) + R"(":"*"})";
    }
    velquist::modinfo::testkit::WriteArchive(path,
                                             {{"modinfo.json", info + "}"}});
    ModDetails details;
    details.id = id;
    details.name = "M" + id;
    details.versions = {ModVersion{.id = "r" + id,
                                   .version = "1.0.0",
                                   .release_type = "stable",
                                   .file_name = "m.zip",
                                   .download_url = "https://files.example/m"}};
    catalog.details[id] = details;
    // The root is asked for by number, "0", and the others by the key in the archive, "m1" and so
    // on, so each mod is found under both names.
    catalog.details["m" + id] = details;
    DownloadedMod stored;
    stored.mod_id = id;
    stored.version_id = "r" + id;
    stored.name = details.name;
    stored.downloaded_version = "1.0.0";
    // The file must really exist: a record without one is treated as not stored, and a transfer
    // would follow.
    stored.file_path = path;
    library.entries[id + ":r" + id] = stored;
  }
  // No downloader, lister or lock is given. The path under test must not need them: all releases
  // are stored and no instance is named.
  CatalogService service(CatalogService::Ports{
      .repository = &repository,
      .catalog = &catalog,
      .downloads = &library,
      .tasks = &tasks,
      .now = base::Now,
      .new_id = [] { return std::string("task"); },
  });
  ModTaskOutcome out = service.DownloadCatalogMod(
      base::Context::Background(), DownloadModRequest{.mod_id = "0"});
  ASSERT_FALSE(out.error) << out.error.Text();
  EXPECT_EQ(out.value.downloaded.mod_id, "0");
  EXPECT_TRUE(out.value.downloaded_now.empty());
  // One request per mod: the root once when the task starts, then each of the 2,999 dependencies
  // once while resolving.
  EXPECT_EQ(catalog.details_requests, kLength);
}

// Every instance on one version, named as its id.
class SameVersion final : public versions::VersionReader {
 public:
  base::Result<versions::GameVersion> Get(const base::Context&,
                                          std::string_view id) override {
    return versions::GameVersion{.id = std::string(id),
                                 .name = std::string(id)};
  }
  base::Result<versions::GameVersion> ResolveExecutable(
      const base::Context& ctx, std::string_view id) override {
    return Get(ctx, id);
  }
};

// No records to reconcile; its folders' hold is a plain mutex.
class HeldFolders final : public InstalledModLister {
 public:
  base::Result<std::vector<InstalledMod>> ListMods(const base::Context&,
                                                   std::string_view) override {
    // With nothing listed, no dependency counts as already installed.
    return std::vector<InstalledMod>{};
  }
  std::unique_lock<std::mutex> HoldFolders(std::string_view) override {
    // The returned lock owns the mutex, so the hold lasts as long as the caller keeps it.
    return std::unique_lock<std::mutex>(mu);
  }
  // Asked from another thread, as a listing of the instance would be.
  bool Held() {
    // try_lock on a std::mutex the same thread already owns is undefined, hence the other thread.
    // It unlocks at once so that the probe leaves no hold behind, and get() waits for its answer.
    return !std::async(std::launch::async, [this] {
              if (!mu.try_lock()) return false;
              mu.unlock();
              return true;
            }).get();
  }
  std::mutex mu;
};

// A listing of the instance while the file is copied would take the new
// file for a local mod and give it a second record.
TEST(CatalogDownloadTest, AnInstallCopiesAndRecordsUnderTheFoldersHold) {
  testsupport::TextTempDir tmp;
  const std::string path = tmp.path() + "/oak.zip";
  velquist::modinfo::testkit::WriteArchive(
      path, {{"modinfo.json", R"({"modid":"oak","version":"1.0.0"})"}});
  FakeCatalog catalog;
  ModDetails oak;
  oak.id = "7";
  oak.name = "Oak";
  oak.versions = {ModVersion{.id = "701",
                             .version = "1.0.0",
                             .release_type = "stable",
                             .file_name = "oak.zip",
                             .download_url = "https://files.example/oak"}};
  catalog.details["7"] = oak;
  FakeDownloads library;
  // The key joins mod id and release id with a colon, the pair the installation below asks for.
  library.entries["7:701"] = DownloadedMod{.mod_id = "7",
                                           .name = "Oak",
                                           .version_id = "701",
                                           .downloaded_version = "1.0.0",
                                           .file_path = path};
  MemoryRepository repository;
  repository.AddInstance({"i", "Winter", tmp.path() + "/i", "1.21.0"});
  testkit::FakeFiles files;
  HeldFolders lister;
  bool copied_while_held = false;
  // Stands in for the copy and asks at that very moment whether the hold is in place. It writes no
  // file; it only returns the path the record will be made from.
  files.install = [&](const std::string&, const std::string& dir) {
    copied_while_held = lister.Held();
    return base::Result<InstalledFile>(InstalledFile{dir + "/Mods/oak.zip", 7});
  };
  testkit::FakeLock lock;
  SameVersion versions;
  ModTaskManager tasks(nullptr);
  CatalogService service(CatalogService::Ports{
      .repository = &repository,
      .catalog = &catalog,
      .downloads = &library,
      .lister = &lister,
      .lock = &lock,
      .tasks = &tasks,
      .now = base::Now,
      .new_id = [] { return std::string("task"); },
      .files = &files,
      .versions = &versions,
  });
  // The final true skips the check against the game version, as the release lists none.
  ModTaskOutcome out = service.InstallDownloadedMod(base::Context::Background(),
                                                    "7", "701", {"i"}, true);
  ASSERT_FALSE(out.error) << out.error.Text();
  EXPECT_TRUE(copied_while_held);
  // The hold must be gone once the call has returned, or later listings would block.
  EXPECT_FALSE(lister.Held());
  base::Result<std::vector<InstalledMod>> stored =
      repository.ListMods(base::Context::Background(), "i");
  ASSERT_TRUE(stored);
  // Exactly one record: the installation wrote it and no listing added a second.
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].source, "moddb:7:701");
}

}  // namespace
}  // namespace kestrune::mods
