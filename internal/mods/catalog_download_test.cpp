#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "internal/mods/catalog_service.hpp"
#include "internal/mods/mods_testing.hpp"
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
    catalog.details["m" + id] = details;
    DownloadedMod stored;
    stored.mod_id = id;
    stored.version_id = "r" + id;
    stored.name = details.name;
    stored.downloaded_version = "1.0.0";
    stored.file_path = path;
    library.entries[id + ":r" + id] = stored;
  }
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
  EXPECT_EQ(out.result.downloaded.mod_id, "0");
  EXPECT_TRUE(out.result.downloaded_now.empty());
  EXPECT_EQ(catalog.details_requests, kLength);
}

}  // namespace
}  // namespace kestrune::mods
