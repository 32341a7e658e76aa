// Snapshots of instance folders made by the test, through the real store,
// the real tree copy and a real operations manager; the records around
// them are fakes, and so are the free space and the clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "internal/app/helpers/file_tree_testing.hpp"
#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/snapshots/files.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/snapshots/snapshots_testing.hpp"
#include "testing/temp_dir.hpp"
#include "testing/testdata.hpp"
#include "testing/unprivileged.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testkit::Tree;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kId[] = "0123456789abcdef0123456789abcdef";

class SnapshotsTest : public ::testing::Test,
                      public snapshots::testkit::ServiceFixture {
 protected:
  SnapshotsTest() {
    instance_ = temp_ / "instances/i1";
    fs::create_directories(instance_);
    instances_.instances["i1"] =
        snapshots::InstanceRef{"i1", "Winter", instance_.string(), "v1"};
    versions_.names["v1"] = "1.21.0";
  }

  // The service over the real store and tree copy.
  snapshots::Service& Real() {
    return Build([this](snapshots::Service::Ports& ports) {
      ports.storage = &store_;
      ports.files = &files_on_disk_;
      ports.total_size = platform::dataroot::TotalSizeContext;
      ports.sanitize_settings = platform::filesystem::SanitizeClientSettings;
      ports.data_root = data_root_;
      ports.now = [] { return *base::ParseRFC3339("2026-01-02T03:04:05.12345Z"); };
      ports.new_id = [] { return std::string(kId); };
    });
  }

  snapshots::InstalledMod Mod(std::string name, std::string source,
                              std::string rel, bool enabled) {
    snapshots::InstalledMod mod;
    mod.id = name;
    mod.instance_id = "i1";
    mod.name = std::move(name);
    mod.version = "1.0.0";
    mod.file_name = fs::path(rel).filename().string();
    mod.file_path = (instance_ / rel).string();
    mod.enabled = enabled;
    mod.source = std::move(source);
    return mod;
  }

  fs::path Snapshots() const { return fs::path(store_.Root()) / "i1"; }
  // The entries of the instance's snapshot folder.
  std::set<std::string> Entries() const {
    std::set<std::string> out;
    if (!fs::exists(Snapshots())) return out;
    for (const auto& e : fs::directory_iterator(Snapshots())) {
      out.insert(e.path().filename().string());
    }
    return out;
  }

  testsupport::TempDir temp_{"kestrune-snapshots"};
  std::string data_root_ = (temp_ / "data").string();
  fs::path instance_;
  platform::snapshots::Store store_{data_root_ + "/backups/instances"};
  platform::snapshots::SnapshotFiles files_on_disk_{data_root_};
};

TEST_F(SnapshotsTest, ManualSnapshotOfAFullInstance) {
  WriteFile(instance_ / ".kestrune-instance", "i1");
  WriteFile(instance_ / "Mods/catalog.zip", "catalog bytes");
  WriteFile(instance_ / "Mods/local.zip", "local bytes");
  WriteFile(instance_ / "ModsDisabled/off.zip", "off bytes");
  fs::create_directories(instance_ / "SaveGame/north");
  WriteFile(instance_ / "SaveGame/south/world.vcdbs", "world");
  fs::create_directories(instance_ / "SaveGame/.old");
  WriteFile(instance_ / "Config/CLIENTSETTINGS.JSON",
            R"({"stringSettings":{"sessionkey":"secret","playername":"p",)"
            R"("lang":"en"},"intSettings":{"fov":90}})");
  WriteFile(instance_ / "x/a.kestrune-auth-injection", "");
  WriteFile(instance_ / "readonly.txt", "ro");
  fs::permissions(instance_ / "readonly.txt", fs::perms(0444));
  WriteFile(instance_ / "locked/inside.txt", "in");
  fs::permissions(instance_ / "locked", fs::perms(0555));
  mods_.mods = {Mod("Catalog Mod", "moddb:100:200", "Mods/catalog.zip", true),
                Mod("Local Mod", "local", "Mods/local.zip", true),
                Mod("Off Mod", "local", "ModsDisabled/off.zip", false)};
  catalog_.releases["100:200"] = snapshots::DownloadedRelease{
      .file_path = "/data/cache/mods/100/200/catalog.zip",
      .checksum = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",
      .name = "Catalog Mod",
      .slug = "catalogmod",
      .version = "1.0.1",
      .file_name = "catalog.zip"};
  std::map<std::string, std::string> before = Tree(instance_);

  base::Result<operations::Operation> op = Real().Create(ctx_, "i1");
  ASSERT_TRUE(op) << op.error().Text();

  fs::path snapshot = Snapshots() / kId;
  EXPECT_EQ(op->id, kId);
  EXPECT_EQ(base::FormatRFC3339Nano(*op->started_at),
            "2026-01-02T03:04:05.12345Z");
  EXPECT_EQ(ReadFile(snapshot / "manifest.json"),
            testsupport::ReadTestData(KST_APP_TESTDATA, "snapshot_manifest.json"));
  fs::path data = snapshot / "data";
  EXPECT_FALSE(fs::exists(data / ".kestrune-instance"));
  EXPECT_FALSE(fs::exists(data / "x/a.kestrune-auth-injection"));
  EXPECT_FALSE(fs::exists(data / "Mods/catalog.zip"));
  EXPECT_EQ(ReadFile(data / "Mods/local.zip"), "local bytes");
  EXPECT_EQ(ReadFile(data / "ModsDisabled/off.zip"), "off bytes");
  EXPECT_EQ(ReadFile(data / "SaveGame/south/world.vcdbs"), "world");
  EXPECT_EQ(ModeOf(data / "readonly.txt") & 0777, 0444u);
  EXPECT_EQ(ModeOf(data / "locked") & 0777, 0555u);
  EXPECT_EQ(ReadFile(data / "locked/inside.txt"), "in");
  std::string settings = ReadFile(data / "Config/CLIENTSETTINGS.JSON");
  EXPECT_EQ(settings.find("secret"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"lang\""), std::string::npos) << settings;
  EXPECT_EQ(Tree(instance_), before);
  EXPECT_EQ(Entries(), (std::set<std::string>{kId}));

  // One progress per copied file: settings, local, off, inside, readonly,
  // world.
  std::vector<std::string> expected = {"operation:created"};
  expected.insert(expected.end(), 6, "operation:progress");
  expected.push_back("operation:completed");
  EXPECT_EQ(events_.Names(), expected);
  ASSERT_TRUE(store_.Remove("i1", kId)) << "read-only content goes too";
}

TEST_F(SnapshotsTest, LeftOutFoldersStillHaveTheirContentCopied) {
  // A catalog mod that is a folder, and a folder named like the marker.
  WriteFile(instance_ / "Mods/folder-mod/inner.txt", "inner");
  fs::create_directories(instance_ / "Mods/empty-mod");
  WriteFile(instance_ / "deep/.kestrune-instance/kept.txt", "kept");
  fs::permissions(instance_ / "deep/.kestrune-instance", fs::perms(0700));
  mods_.mods = {Mod("Folder Mod", "moddb:1:2", "Mods/folder-mod", true),
                Mod("Empty Mod", "moddb:3:4", "Mods/empty-mod", true)};
  base::Result<operations::Operation> op = Real().Create(ctx_, "i1");
  ASSERT_TRUE(op) << op.error().Text();
  fs::path data = Snapshots() / kId / "data";
  EXPECT_EQ(ReadFile(data / "Mods/folder-mod/inner.txt"), "inner");
  EXPECT_FALSE(fs::exists(data / "Mods/empty-mod"));
  EXPECT_EQ(ModeOf(data / "Mods/folder-mod") & 0777, 0755u);
  EXPECT_EQ(ReadFile(data / "deep/.kestrune-instance/kept.txt"), "kept");
  EXPECT_EQ(ModeOf(data / "deep/.kestrune-instance") & 0777, 0755u);
}

TEST_F(SnapshotsTest, AnEmptyInstanceGivesASnapshotWithoutData) {
  base::Result<operations::Operation> op = Real().Create(ctx_, "i1");
  ASSERT_TRUE(op) << op.error().Text();
  EXPECT_TRUE(fs::exists(Snapshots() / kId / "manifest.json"));
  EXPECT_FALSE(fs::exists(Snapshots() / kId / "data"));
  EXPECT_EQ(store_.ReadManifest((Snapshots() / kId).string())->size_bytes, 0);
}

TEST_F(SnapshotsTest, OddNamesCopyByteForByte) {
  const std::string names[] = {"line\nbreak", std::string("bad\xff\xfe", 5)};
  for (const std::string& name : names) WriteFile(instance_ / name, name);
  base::Result<operations::Operation> op = Real().Create(ctx_, "i1");
  ASSERT_TRUE(op) << op.error().Text();
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(Snapshots() / kId / "data" / name), name);
  }
}

TEST_F(SnapshotsTest, AFolderHoldingTheDataFolderIsRefused) {
  instances_.instances["i1"].directory = temp_.path().string();
  base::Result<operations::Operation> op = Real().Create(ctx_, "i1");
  ASSERT_FALSE(op);
  EXPECT_EQ(op.error().Text(), "VALIDATION_ERROR: Unsafe snapshot path");
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(fs::exists(store_.Root()));
}

TEST_F(SnapshotsTest, HostileContentFailsAfterTheRecordExists) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::string message;  // empty: any
  } cases[] = {
      {"link",
       [](const fs::path& dir) {
         fs::create_symlink("/etc/passwd", dir / "Mods/evil.zip");
       },
       "instance data contains a symbolic link and cannot be snapshotted"},
      {"fifo",
       [](const fs::path& dir) { ::mkfifo((dir / "pipe").c_str(), 0600); },
       "instance data contains a non-regular file and cannot be snapshotted"},
      {"socket",
       [](const fs::path& dir) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::string path = (dir / "sock").string();
         std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
         ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
         ::close(fd);
       },
       "instance data contains a non-regular file and cannot be snapshotted"},
      {"settings that are no object",
       [](const fs::path& dir) { WriteFile(dir / "clientsettings.json", "[1]"); },
       ""},
      {"settings of 9 MiB",
       [](const fs::path& dir) {
         WriteFile(dir / "clientsettings.json",
                   std::string(9 * 1024 * 1024, ' ') + "{}");
       },
       ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(instance_);
    WriteFile(instance_ / "Mods/ok.zip", "ok");
    c.plant(instance_);
    std::map<std::string, std::string> before = Tree(instance_);
    // Every attempt has the same id, so its one row tells the last one.
    base::Result<operations::Operation> op = Real().Create(ctx_, "i1");
    ASSERT_FALSE(op) << c.name;
    EXPECT_EQ(op.error().Text(), "FILE_PERMISSION_DENIED: Could not create snapshot")
        << c.name;
    std::vector<operations::Operation> rows = Rows();
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows[0].status, "failed") << c.name;
    EXPECT_EQ(rows[0].error_code, "FILE_PERMISSION_DENIED") << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(rows[0].error_message, c.message) << c.name;
    }
    EXPECT_TRUE(Entries().empty()) << c.name;
    EXPECT_EQ(Tree(instance_), before) << c.name;
  }
}

TEST_F(SnapshotsTest, AnUnreadableFileFailsForAPlainUser) {
  WriteFile(instance_ / "a.txt", "a");
  WriteFile(instance_ / "secret.txt", "s");
  fs::permissions(instance_ / "secret.txt", fs::perms::none);
  fs::create_directories(data_root_);
  for (const auto& e : fs::recursive_directory_iterator(temp_.path())) {
    ::lchown(e.path().c_str(), testsupport::kUnprivilegedUser,
             testsupport::kUnprivilegedUser);
  }
  ::chown(temp_.path().c_str(), testsupport::kUnprivilegedUser,
          testsupport::kUnprivilegedUser);
  snapshots::Service& service = Real();
  int code = testsupport::RunUnprivileged([&] {
    base::Result<operations::Operation> op = service.Create(ctx_, "i1");
    if (op) return 1;
    if (op.error().Text() !=
        "FILE_PERMISSION_DENIED: Could not create snapshot") {
      return 2;
    }
    std::vector<operations::Operation> rows = Rows();
    if (rows.empty() || rows[0].status != "failed") return 3;
    return Entries().empty() ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ModeOf(instance_ / "secret.txt") & 0777, 0u);
}

TEST_F(SnapshotsTest, StartupRemovesUnfinishedSnapshots) {
  Real();
  base::Result<std::string> staging = store_.TempDir("i1");
  ASSERT_TRUE(staging);
  WriteFile(*staging + "/data/readonly/file", "x");
  fs::permissions(*staging + "/data/readonly", fs::perms(0555));
  ASSERT_TRUE(service_->Create(ctx_, "i1"));
  store_.RemoveStagingLeftovers();
  EXPECT_EQ(Entries(), (std::set<std::string>{kId}));
}

}  // namespace
}  // namespace kestrune::app
