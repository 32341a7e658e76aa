// Catalog downloads over the real download manager, library store, mod rows,
// mod folders and running-game registry in a temporary data folder, against
// the loopback mod database. Tests add mods, then call Start.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/id.hpp"
#include "internal/app/mod_stack_testing.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/mods/service.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "internal/platform/modcatalog/client.hpp"
#include "internal/platform/modcatalog/fake_moddb_testing.hpp"
#include "internal/platform/modstorage/store.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/versions/versions_testing.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::app::testkit {

namespace fs = std::filesystem;
namespace fake = platform::modcatalog::testkit;

// The bytes of a mod zip whose metadata declares the id, version and
// dependencies.
inline std::string ModZip(const std::string& mod_id, const std::string& version,
                          const std::map<std::string, std::string>& deps = {}) {
  // The archive helper writes to a path, so the zip takes a detour through a temp file that is
  // read back and removed. The fresh id in its name keeps two calls, or two test processes sharing
  // the temp folder, from writing to the same file.
  nlohmann::json info = {
      {"modid", mod_id}, {"name", mod_id}, {"version", version}};
  // Without dependencies the key is left out altogether rather than written as an empty object.
  if (!deps.empty()) info["dependencies"] = deps;
  const fs::path tmp =
      fs::temp_directory_path() / ("kestrune-zip-" + base::NewId() + ".zip");
  velquist::modinfo::testkit::WriteArchive(tmp,
                                           {{"modinfo.json", info.dump()}});
  std::string bytes = testsupport::ReadFile(tmp);
  fs::remove(tmp);
  return bytes;
}

// One release of `mod_id` for 1.21.0, named after the mod and version.
inline fake::FakeRelease Release(
    std::string id, const std::string& mod_id, const std::string& version,
    const std::map<std::string, std::string>& deps = {},
    fake::Serving serving = fake::Serving::kWhole) {
  // Release("11", "oak", "1.1.0") gives the file name "oak-1.1.0.zip" and a body whose metadata
  // names the same mod and version. A test that needs other game versions replaces the list
  // afterwards.
  return fake::FakeRelease{.id = std::move(id),
                           .version = version,
                           .game_versions = {"1.21.0"},
                           .file_name = mod_id + "-" + version + ".zip",
                           .body = ModZip(mod_id, version, deps),
                           .serving = serving};
}

// Fixture in two stages: SetUp fills the database and makes the instance, while the server, the
// clients and both services exist only after Start. The stores, gate, registry and event recorder
// come from ModStackTest and are shared with the services by pointer, so a test can seed rows,
// hold a lock or read events behind the services' backs.
class ModDownloadsTest : public ModStackTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function; the macro makes this one
    // stop as well instead of using a half-built data folder.
    ASSERT_NO_FATAL_FAILURE(ModStackTest::SetUp());
    // The instance "i" plays 1.21.0, the version that Release lists by default. 1.20.5 is there as
    // a second version that "i" does not play.
    AddVersion("1.21.0");
    AddVersion("1.20.5");
    AddInstance("i", "Winter", "1.21.0");
  }

  // The clients go first: their idle connections would hold the server's
  // stop until its keep-alive time ran out.
  void TearDown() override {
    // The service goes before the manager and the catalog client it points to, and the manager is
    // shut down and freed before the downloader it refers to. The check on the manager covers a
    // test that ended before Start.
    catalog_service_.reset();
    if (manager_) manager_->Shutdown();
    manager_.reset();
    http_.reset();
    catalog_.reset();
    moddb_.Stop();
  }

  // A mod with the mod id string `mod_id` and the name in upper case.
  void AddMod(int64_t number, const std::string& mod_id,
              std::vector<fake::FakeRelease> releases) {
    // The upper-case name, "OAK" for "oak", keeps the display name and the id string apart, so a
    // mix-up of the two shows in an assertion.
    std::string name = mod_id;
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    moddb_.AddMod({.id = number,
                   .mod_id_string = mod_id,
                   .name = name,
                   .releases = std::move(releases)});
  }

  // The server has to run first, because the clients are built from its address and certificate.
  // `parallel` is passed on to the download manager.
  void Start(int parallel = 3) {
    moddb_.Start();
    catalog_ = std::make_unique<platform::modcatalog::Client>(
        velquist::vshttp::Options{.base_url = moddb_.ApiUrl() + "/",
                                  .extra_ca_pem = moddb_.CertificatePEM()});
    // Downloads use a client separate from the catalog's, with its own options, so it needs the
    // loopback server's certificate too.
    velquist::vshttp::ClientOptions http =
        platform::downloader::DownloadClientOptions();
    http.extra_ca_pem = moddb_.CertificatePEM();
    http_ = std::make_unique<platform::downloader::HttpDownloader>(
        velquist::vshttp::Client(std::move(http)));
    manager_ =
        std::make_unique<platform::downloader::Manager>(*http_, parallel);
    // Built before the catalog service, which takes it as its lister.
    service_ = std::make_unique<mods::Service>(ModServicePorts());
    // These ports are plain pointers into the fixture, so each object named here must outlive the
    // catalog service. The gate and the registry are the same ones the installed-mod service uses,
    // which lets the two services exclude each other and lets a test block both.
    catalog_service_ =
        std::make_unique<mods::CatalogService>(mods::CatalogService::Ports{
            .repository = &mod_rows_,
            .catalog = catalog_.get(),
            .favorites = &mod_rows_,
            .downloads = &library_,
            .lister = service_.get(),
            .gate = &gate_,
            .lock = &registry_,
            .events = &events_,
            .tasks = &tasks_,
            .now = base::Now,
            .new_id = base::NewId,
            .files = &files_,
            .downloader = manager_.get(),
            .versions = &version_reader_,
            .snapshotter = &snapshotter_,
        });
  }

  // Valid only between Start and TearDown; outside that span the pointer is null.
  mods::CatalogService& Catalog() { return *catalog_service_; }

  // Runs the request in the calling thread and gives its outcome. By default the mod goes to the
  // instance "i"; pass an empty list or set download_only for the other forms of the request.
  mods::ModTaskOutcome Download(const std::string& mod_id,
                                std::vector<std::string> instances = {"i"},
                                bool download_only = false) {
    return Catalog().DownloadCatalogMod(
        ctx_, mods::DownloadModRequest{.mod_id = mod_id,
                                       .instance_ids = std::move(instances),
                                       .download_only = download_only});
  }

  std::string Dir(const std::string& instance = "i") const {
    return root_ + "/instances/" + instance;
  }
  // Also runs in the initializer of library_, so it may use only what a base class has already
  // built, such as root_.
  std::string Library() const { return root_ + "/cache/mods"; }

  // The file names in a folder, sorted; empty when it does not exist.
  static std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code argument a missing folder gives an end iterator instead of an exception,
    // so the loop does not run and the list stays empty. Names are relative to `folder`, and a
    // file in a subfolder keeps that part of its path.
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
      if (e.is_regular_file()) {
        names.push_back(fs::relative(e.path(), folder).string());
      }
    }
    // Directory iteration has no fixed order, so the names are sorted for comparison with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // One entry for each row, repeats included: two copies of the same release give the same source
  // twice. The order is that of the strings, not of the install.
  std::vector<std::string> Sources(const std::string& instance = "i") {
    std::vector<std::string> out;
    auto listed = mod_rows_.ListMods(ctx_, instance);
    EXPECT_TRUE(listed);
    if (listed) {
      for (const mods::InstalledMod& m : *listed) out.push_back(m.source);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // "phase message" of every task event, in order.
  std::vector<std::string> TaskEvents() {
    std::vector<std::string> out;
    for (const events::RecordedEvent& e : events_.Events()) {
      // The recorder is shared with the other services, so events of other kinds are passed over.
      if (e.name != mods::kTaskProgressEvent) continue;
      out.push_back(e.payload["phase"].get<std::string>() + " " +
                    e.payload["message"].get<std::string>());
    }
    return out;
  }

  // Task events without the "downloading" ones, which vary in number.
  std::vector<std::string> Phases() {
    std::vector<std::string> out;
    // The loop keeps the returned temporary alive until it ends, so the strings can be moved out
    // of it.
    for (std::string& e : TaskEvents()) {
      if (!e.starts_with("downloading ")) out.push_back(std::move(e));
    }
    return out;
  }

  // Members are destroyed in reverse order, so from here down each one stands below those it
  // points to. Keep that order when adding a member, since service_ is not reset in TearDown.
  versions::StoredVersions version_reader_{version_rows_};
  platform::modstorage::Store library_{Library()};
  mods::ModTaskManager tasks_{&events_};
  mods::testkit::RecordingSnapshotter snapshotter_;
  fake::FakeModDatabase moddb_;
  std::unique_ptr<platform::modcatalog::Client> catalog_;
  std::unique_ptr<platform::downloader::HttpDownloader> http_;
  std::unique_ptr<platform::downloader::Manager> manager_;
  std::unique_ptr<mods::Service> service_;
  std::unique_ptr<mods::CatalogService> catalog_service_;
};

}  // namespace kestrune::app::testkit
