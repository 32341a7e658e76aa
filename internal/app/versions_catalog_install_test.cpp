// Installing from the catalog over the real downloader, package installer
// and version folders, against a loopback file server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "base/id.hpp"
#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/downloader/downloader_testing.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/filesystem/filesystem_testing.hpp"
#include "internal/platform/gameversion/installer.hpp"
#include "internal/platform/versionfs/versionfs.hpp"
#include "internal/versions/catalog_install_service.hpp"
#include "internal/versions/versions_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::versions {
namespace {

namespace fs = std::filesystem;
namespace downloader = platform::downloader;

// Installs game versions from a catalog end to end: an HTTP client fetches an archive from a
// loopback server, and the installer unpacks it into version folders under a temporary root. The
// catalog, version records, mutation gate and free disk space are in-memory substitutes that tests
// alter between calls. Both catalog entries serve the archive built here, but the one under
// "/held/" stays open until the server is released, so a test can act on a running install.
// Results are checked in the returned value, the files on disk, the operation rows and the
// published events.
std::string GameArchive() {
  testsupport::TempDir dir;
  const std::string path = (dir / "g.tar.gz").string();
  platform::filesystem::testkit::WriteGzip(
      path, platform::filesystem::testkit::Tar(
                {{.name = "vintagestory/Vintagestory", .data = "#!/bin/sh\n"},
                 // Incompressible, so a held download stops halfway.
                 {.name = "vintagestory/assets/a.bin",
                  .data = downloader::testkit::Pattern(300 * 1024)}}));
  // The bytes are copied into the result before `dir` is destroyed, so the archive outlives its
  // temporary folder.
  return testsupport::ReadFile(path);
}

class FixedDiskSpace final : public DiskSpace {
 public:
  // `fail` is looked at first, so a failing disk hides whatever `free` holds.
  base::Result<int64_t> Available(const std::string&) const override {
    if (fail) return base::Fail("statvfs: no such device");
    return free;
  }
  // The default is large enough for any package, so tests that don't care about space pass the
  // check. Assigning a new object brings both defaults back.
  int64_t free = INT64_MAX;
  bool fail = false;
};

// Holds the install until the operation is cancelled.
class BlockingPackage final : public PackageInstaller {
 public:
  base::Result<InstalledFiles> Install(const base::Context& ctx,
                                       const std::string&,
                                       const std::string& target,
                                       const ProgressFunc&) override {
    // The half-written folder must exist before the latch opens, so a test that cancels afterwards
    // really has something to be cleaned up.
    fs::create_directories(target + "/half");
    started.count_down();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is never true and nobody can notify the local condition variable, so only the
    // end of the context lets this return.
    ctx.Wait(cv, lock, [] { return false; });
    return base::Fail(ctx.Err());
  }
  // A latch opens once and cannot be reset, so one object serves a single install.
  std::latch started{1};
};

// Member order matters: later members keep pointers or references to earlier ones, and destruction
// runs in reverse. Tests that change a catalog entry do so through entries[0], which is 1.21.0.
class CatalogInstallTest : public ::testing::Test {
 protected:
  CatalogInstallTest() {
    catalog_.entries.push_back(Entry("1.21.0", "/file"));
    catalog_.entries.push_back(Entry("1.21.1", "/held/1.21.1"));
  }
  void TearDown() override {
    // Release comes before the join: a test that stopped early may leave a worker reading a held
    // response, and joining it first would block for good.
    server_.Release();
    owner_.JoinAll();
  }

  // Size and checksum are taken from the body the server really sends, so an entry is valid until
  // a test spoils one of its fields. It reads `server_` and `tmp_`, which are ready by the time
  // the constructor body calls it.
  AvailableGameVersion Entry(const std::string& id, const std::string& path) {
    AvailableGameVersion e;
    e.id = id;
    e.name = id;
    e.channel = "stable";
    e.platform = "linux";
    e.architecture = "amd64";
    e.filename = "vs_client_linux-x64_" + id + ".tar.gz";
    e.download_url = server_.Url(path);
    e.download_size = static_cast<int64_t>(server_.Body().size());
    e.checksum = Md5();
    e.checksum_algorithm = "md5";
    return e;
  }
  std::string Md5() {
    const std::string path = (tmp_ / "body").string();
    // The temporary stream is closed at the end of this statement, so the whole body is on disk
    // before ChecksumFile reads it.
    std::ofstream(path, std::ios::binary) << server_.Body();
    return *downloader::ChecksumFile(path, "md5");
  }
  // Must build the same file name as Entry. If they differed, ExpectNothingLeft would look for
  // files that no install creates and pass for the wrong reason.
  std::string DownloadOf(const std::string& id) {
    return files_.DownloadPath("vs_client_linux-x64_" + id + ".tar.gz");
  }
  // The event names with each run of progress events folded into one.
  std::vector<std::string> Folded() {
    std::vector<std::string> out;
    for (const std::string& name : events_.Names()) {
      // Progress, progress, completed becomes progress, completed, while two runs with an update
      // between them stay two. The expected lists then don't depend on how many reports a transfer
      // happens to make.
      if (name == "operation:progress" && !out.empty() && out.back() == name) {
        continue;
      }
      out.push_back(name);
    }
    return out;
  }
  // Covers each place an install leaves traces: the version folder, the finished and the partial
  // download, the operation row and the version record. The last check counts all records, so it
  // suits only tests that have installed nothing else. A failed ASSERT here leaves this helper,
  // not the calling test.
  void ExpectNothingLeft(const std::string& id) {
    EXPECT_FALSE(fs::exists(files_.VersionPath(id)));
    EXPECT_FALSE(fs::exists(DownloadOf(id)));
    EXPECT_FALSE(fs::exists(DownloadOf(id) + ".partial"));
    auto rows = operations_.List(ctx_);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
    EXPECT_EQ(repo_.Size(), 0u);
  }

  testsupport::TempDir tmp_;
  // A subfolder of the temporary folder, so the file Md5 writes lies beside the data folder and
  // not inside it.
  std::string root_ = (tmp_ / "data").string();
  base::Context ctx_;
  downloader::testkit::FileServer server_{GameArchive(), 0, 64 * 1024};
  MemoryRepository repo_;
  FakeCatalog catalog_;
  mutations::testkit::FakeGate gate_;
  FixedDiskSpace disk_;
  platform::versionfs::Filesystem files_{root_};
  platform::filesystem::ArchiveInstaller archives_;
  platform::gameversion::NothingRegistered registry_;
  platform::gameversion::GroupProcess process_;
  platform::gameversion::Installer package_{
      {.archives = &archives_, .registry = &registry_, .process = &process_}};
  // Starts from the downloader's own client options and lets the test server adapt them, so the
  // transfers here run with nearly the same settings as in production.
  downloader::HttpDownloader http_{velquist::vshttp::Client(
      server_.TrustingOptions(downloader::DownloadClientOptions()))};
  downloader::Manager downloads_{http_, 2};
  operations::MemoryRepository operation_rows_;
  operations::ThreadOwner owner_;
  events::RecordingPublisher events_;
  operations::Manager operations_{operation_rows_, owner_, &events_};
  InstallRuntime runtime_{{.filesystem = &files_,
                           .gate = &gate_,
                           .operations = &operations_,
                           .now = base::Now,
                           .new_id = [] { return base::NewId(); }}};
  QueryService query_{{.repository = &repo_,
                       .catalog = &catalog_,
                       .local_installer = &archives_,
                       .filesystem = &files_}};
  // Kept as a member so that a test can swap one port and build a second service from the rest.
  CatalogInstallService::Ports ports_{.repository = &repo_,
                                      .query = &query_,
                                      .downloader = &downloads_,
                                      .package_installer = &package_,
                                      .disk_space = &disk_,
                                      .runtime = &runtime_,
                                      .events = &events_,
                                      .data_root = root_};
  CatalogInstallService service_{ports_};
};

TEST_F(CatalogInstallTest, DownloadsInstallsAndRecords) {
  // The blanks around the ID are trimmed: the folder, the marker and the event below all carry
  // plain "1.21.0".
  auto installed = service_.InstallCatalogAndWait(ctx_, " 1.21.0 ");
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->channel, "stable");
  EXPECT_EQ(installed->platform, "linux");
  EXPECT_EQ(installed->executable_path,
            files_.VersionPath("1.21.0") + "/vintagestory/Vintagestory");
  EXPECT_EQ(testsupport::ReadFile(files_.VersionPath("1.21.0") + "/" +
                                  platform::versionfs::kMarkerFile),
            "1.21.0");
  // The downloaded archive is deleted once its contents are installed.
  EXPECT_FALSE(fs::exists(DownloadOf("1.21.0")));
  // The two progress runs are split by an update, because one operation covers both the download
  // and the install. The version event comes after the operation has completed.
  EXPECT_THAT(Folded(),
              ::testing::ElementsAre("operation:created", "operation:updated",
                                     "operation:progress", "operation:updated",
                                     "operation:progress", "operation:completed",
                                     "version:installed"));
  // Index 1 is the same here as in the folded list, since no progress event comes before it. The
  // operation starts as a download, yet its row ends with the install type.
  const auto recorded = events_.Events();
  EXPECT_EQ(recorded[1].payload["status"], "running");
  EXPECT_EQ(recorded[1].payload["type"], "game_version_download");
  EXPECT_EQ(recorded.back().payload["ID"], "1.21.0");
  auto rows = operations_.List(ctx_);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().status, "completed");
  EXPECT_EQ(rows->front().type, "game_version_install");
  EXPECT_EQ(rows->front().title, "Installing Vintage Story 1.21.0");
  EXPECT_EQ(rows->front().progress, 1.0);
  EXPECT_EQ(gate_.Active(), 0);

  // The refusal comes from the call itself, so there is no operation to wait for.
  auto again = service_.InstallCatalog(ctx_, "1.21.0");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(),
            "GAME_VERSION_ALREADY_INSTALLED: This game version is already installed");
}

// Each refusal must come before an operation is created. The accepted case has to stay last: it
// publishes events and installs 1.21.0, which would break the checks of a case after it.
TEST_F(CatalogInstallTest, RefusesBeforeAnyOperation) {
  // The space needed is twice the package size. For a package of 1000 bytes, 1999 free bytes are
  // refused and 2000 are accepted.
  const int64_t size = catalog_.entries[0].download_size;
  struct Case {
    std::string id;
    std::function<void()> arrange;
    std::string error;  // empty: accepted
  };
  for (const Case& c : std::vector<Case>{
           {"9.9.9", [] {},
            "GAME_VERSION_NOT_FOUND: The selected version is not available for "
            "this platform"},
           {"1.21.0", [&] { disk_.free = 2 * size - 1; },
            "INSUFFICIENT_DISK_SPACE: Not enough disk space to download and "
            "install this version"},
           {"1.21.0", [&] { disk_.fail = true; },
            "FILE_PERMISSION_DENIED: Could not check available disk space"},
           {"1.21.0",
            [&] { catalog_.entries[0].filename = "../evil.tar.gz"; },
            "VERSION_CATALOG_UNAVAILABLE: The game version catalog contains an "
            "invalid package filename"},
           {"1.21.0", [&] { catalog_.failure = base::Error("down"); },
            "VERSION_CATALOG_UNAVAILABLE: Could not load the official game "
            "version catalog"},
           {"1.21.0", [&] { disk_.free = 2 * size; }, ""},
       }) {
    // Undoes what the previous case arranged, so each case fails for its own reason only.
    disk_ = FixedDiskSpace();
    catalog_.failure = base::Error();
    catalog_.entries[0].filename = "vs_client_linux-x64_1.21.0.tar.gz";
    c.arrange();
    auto started = service_.InstallCatalog(ctx_, c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(started) << started.error().Text();
      EXPECT_TRUE(started->Wait(ctx_));
      continue;
    }
    ASSERT_FALSE(started) << c.error;
    EXPECT_EQ(started.error().Text(), c.error);
    // Events are not cleared between cases, so an empty list shows that none of the cases so far
    // has published one.
    EXPECT_TRUE(events_.Names().empty());
  }
  EXPECT_EQ(gate_.Active(), 0);

  // Has neither a downloader nor a package installer, and must answer with an error instead of
  // using the null ports.
  CatalogInstallService unconfigured({.repository = &repo_,
                                      .query = &query_,
                                      .runtime = &runtime_,
                                      .data_root = root_});
  EXPECT_EQ(unconfigured.InstallCatalog(ctx_, "1.21.0").error().Text(),
            "VERSION_CATALOG_UNAVAILABLE: Game version downloads are not "
            "configured");
}

TEST_F(CatalogInstallTest, OneInstallOfAVersionAtATime) {
  auto first = service_.InstallCatalog(ctx_, "1.21.1");
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->operation.status, "queued");
  // Waits until the first download is open, so the second call surely meets a running install.
  server_.AwaitOpen(1);
  // The error code is the same as for a finished install; only the message tells the two apart.
  auto second = service_.InstallCatalog(ctx_, "1.21.1");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(),
            "GAME_VERSION_ALREADY_INSTALLED: This game version is already "
            "being installed");
  // The first install can't finish while its response is held, so the wait below needs this.
  server_.Release();
  EXPECT_TRUE(first->Wait(ctx_));
  EXPECT_EQ(gate_.Active(), 0);
}

TEST_F(CatalogInstallTest, ACancelledDownloadLeavesNothing) {
  auto started = service_.InstallCatalog(ctx_, "1.21.1");
  ASSERT_TRUE(started);
  // Makes the cancel hit an open transfer and not an operation that is still queued.
  server_.AwaitOpen(1);
  events_.Clear();
  auto cancelled = operations_.Cancel(started->operation.id);
  ASSERT_TRUE(cancelled) << cancelled.error().Text() << " / "
                         << cancelled.error().Cause().Text();
  EXPECT_TRUE(base::IsCancellation(started->Wait(ctx_).error()));
  ExpectNothingLeft("1.21.1");
  std::vector<std::string> names = events_.Names();
  // Reports may still arrive between the clear and the cancel, in any number, so they are left
  // out. What remains shows that a cancelled operation is removed and not marked as failed.
  std::erase(names, "operation:progress");
  EXPECT_EQ(names, std::vector<std::string>{"operation:removed"});
  EXPECT_EQ(gate_.Active(), 0);
}

TEST_F(CatalogInstallTest, ACancelledInstallLeavesNothing) {
  BlockingPackage blocking;
  ports_.package_installer = &blocking;
  CatalogInstallService service(ports_);
  auto started = service.InstallCatalog(ctx_, "1.21.0");
  ASSERT_TRUE(started);
  // By now the download is over and the blocked installer reports no progress. That is why the
  // event list below can be compared without filtering.
  blocking.started.wait();
  events_.Clear();
  ASSERT_TRUE(operations_.Cancel(started->operation.id));
  EXPECT_TRUE(base::IsCancellation(started->Wait(ctx_).error()));
  ExpectNothingLeft("1.21.0");
  EXPECT_EQ(events_.Names(), std::vector<std::string>{"operation:removed"});
}

TEST_F(CatalogInstallTest, AWrongDigestFailsAndARetryStartsAfresh) {
  const std::string right = catalog_.entries[0].checksum;
  // Has the length of an MD5 digest, so it is refused for its value and not for its form.
  catalog_.entries[0].checksum = std::string(32, '0');
  auto failed = service_.InstallCatalogAndWait(ctx_, "1.21.0");
  ASSERT_FALSE(failed);
  // The caller gets a general error, while the operation row keeps the precise code.
  EXPECT_EQ(failed.error().Text(),
            "GAME_VERSION_INSTALL_FAILED: Could not install the required game "
            "version");
  auto rows = operations_.List(ctx_);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().error_code, "CHECKSUM_MISMATCH");
  EXPECT_EQ(rows->front().status, "failed");
  // A partial file left here would let the retry resume from bytes that have already failed the
  // check.
  EXPECT_FALSE(fs::exists(DownloadOf("1.21.0") + ".partial"));

  catalog_.entries[0].checksum = right;
  auto installed = service_.InstallCatalogAndWait(ctx_, "1.21.0");
  ASSERT_TRUE(installed) << installed.error().Text();
  // Looks at the requests of both tries. An empty Range header means that the retry asked for the
  // whole file again.
  for (const auto& r : server_.Server().Requests()) {
    EXPECT_EQ(r.Header("Range"), "");
  }
}

}  // namespace
}  // namespace kestrune::versions
