// Installs, imports, clones and exports that run out of disk space, on a
// small file system of the test's own: each fails with
// INSUFFICIENT_DISK_SPACE, lists nothing half-made and gives the space
// back. Needs a mount namespace of its own (root, as in CI); skipped
// without one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <random>

#include "base/json.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/versions_wiring.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using base::json::Json;

// 524288 bytes: the size of the source instance's large file and of the game file the last install
// tries to copy.
constexpr size_t kPayload = 512 * 1024;

// The fixed seed gives the same bytes on each run. They are random so that an export cannot
// compress the payload into the little room that is left.
std::string Incompressible(size_t size) {
  std::mt19937 bits(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(bits());
  return out;
}

// Counts the blocks open to ordinary users, in bytes; -1 when the file system cannot be asked.
int64_t FreeBytes(const std::string& path) {
  struct statvfs info{};
  if (::statvfs(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// Mounts a small tmpfs over the home folder, fills it with a source instance and a filler file,
// and leaves the launcher running on it for the test.
class DiskFullTest : public testkit::HomeTest {
 protected:
  // Making all mounts private keeps the tmpfs from spreading to the namespace the process came
  // from. The order matters: the tmpfs must be in place before the launcher opens files in the
  // home folder, and the filler comes last because the setup itself needs the room.
  void SetUp() override {
    // Before anything starts a thread: a mount namespace needs a process
    // of one thread.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of our own";
    }
    HomeTest::SetUp();
    fs::create_directories(Home());
    if (::mount("tmpfs", Home().c_str(), "tmpfs", 0, "size=8m,mode=0700") !=
        0) {
      GTEST_SKIP() << "no tmpfs";
    }
    // Set only once the mount has succeeded, so that TearDown never detaches something this
    // fixture did not mount.
    mounted_ = true;
    app_ = Start();
    ASSERT_TRUE(app_);
    testkit::StartUp(*app_, window_, base::Context::Background());
    const std::string game = TempPath("game");
    testsupport::WriteFile(game + "/vs/vintagestory", "#!/bin/sh\n");
    ASSERT_TRUE(app_->services().Get<VersionServices>().versions->InstallLocal(
        base::Context::Background(),
        {.id = "1.21.0", .name = "1.21.0", .source_path = game}));
    Json source = Call("InstanceController", "CreateInstance",
                       Json::array({Json{{"name", "Source"},
                                         {"gameVersionId", "1.21.0"}}}));
    source_id_ = source["id"].get<std::string>();
    testsupport::WriteFile(source["directory"].get<std::string>() +
                               "/Config/big.json",
                           Incompressible(kPayload));
    // A package to import, written while there is room.
    package_ = TempPath("source.kestrune");
    Call("InstancePackageController", "ExportInstance",
         Json::array({Json{{"instanceId", source_id_},
                           {"targetPath", package_}}}));
    // Leaves less room than any of the operations needs.
    const int64_t leave = kPayload * 3 / 4;
    // Sized from what is free at this moment. 393216 bytes are to remain, less than one payload of
    // 524288; with 5000000 bytes free the filler takes 4606784.
    testsupport::WriteFile(Home() + "/filler",
                           std::string(static_cast<size_t>(
                                           FreeBytes(Home()) - leave),
                                       'f'));
  }
  // Also runs after a skip or a failed SetUp, hence the checks. The launcher has to be gone before
  // the unmount, and the unmount comes before the base class cleans up; MNT_DETACH lets it succeed
  // even if something still holds a file open.
  void TearDown() override {
    if (app_) app_->Shutdown(base::Context::Background());
    app_.reset();
    if (mounted_) ::umount2(Home().c_str(), MNT_DETACH);
    HomeTest::TearDown();
  }

  // For calls that must succeed. Try hands back the reply as it is, for those expected to be
  // refused.
  Json Call(const char* controller, const char* method, Json args) {
    bridge::Reply reply = Try(controller, method, std::move(args));
    EXPECT_TRUE(reply.ok) << method << ": " << reply.body;
    auto parsed = base::json::Parse(reply.body);
    return parsed ? *parsed : Json();
  }
  bridge::Reply Try(const char* controller, const char* method, Json args) {
    return app_->Controllers().Dispatch(
        bridge::Call{controller, method, std::move(args)});
  }
  // The error code of an operation the call started, once it has ended.
  std::string OperationCode(const bridge::Reply& reply) {
    // Trouble on the way is returned as text in place of a code, so a failed comparison prints the
    // reason. An empty string means the operation ended without an error code.
    if (!reply.ok) return "refused: " + reply.body;
    std::string id = base::json::Parse(reply.body)->at("id").get<std::string>();
    (void)app_->operations().Wait(base::Context::Background(), id);
    // The result of the wait is ignored; the code is read from the stored list, where a user would
    // see it too.
    auto listed = app_->operations().List(base::Context::Background());
    if (!listed) return listed.error().Text();
    for (const operations::Operation& op : *listed) {
      if (op.id == id) return op.error_code.value_or("");
    }
    return "no such operation: " + id;
  }
  size_t Instances() {
    return Call("InstanceController", "ListInstances", Json::array()).size();
  }

  testkit::NoWindow window_;
  std::unique_ptr<Container> app_;
  bool mounted_ = false;
  std::string source_id_;
  std::string package_;
};

// Runs the four operations on the same full disk. The clone and the export are refused in the
// reply itself, while the package import and the install leave their code on an operation. Each
// step is compared with the same starting state, so a leftover shows up at the step that made it.
TEST_F(DiskFullTest, EachFailsAsAFullDiskAndGivesTheSpaceBack) {
  // The database and the log grow on their own; everything else must be
  // as it was.
  auto files = [&] {
    std::map<std::string, uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(Home())) {
      const std::string rel = fs::relative(e.path(), Home()).string();
      // The prefix also covers the files SQLite keeps beside the database, such as
      // kestrune.db-wal.
      if (!e.is_regular_file() || rel.starts_with("kestrune.db") ||
          rel.starts_with("logs/")) {
        continue;
      }
      out[rel] = e.file_size();
    }
    return out;
  };
  const std::map<std::string, uintmax_t> before = files();
  // Compares names and sizes of files rather than free bytes, which the growing database and log
  // would change.
  auto space_back = [&](const char* what) {
    EXPECT_EQ(files(), before) << what;
  };

  bridge::Reply clone =
      Try("InstanceController", "CloneInstance",
          Json::array({Json{{"sourceId", source_id_}, {"name", "Copy"}}}));
  ASSERT_FALSE(clone.ok);
  EXPECT_TRUE(clone.body.starts_with("INSUFFICIENT_DISK_SPACE: ")) << clone.body;
  // The one instance is the source.
  EXPECT_EQ(Instances(), 1u);
  space_back("clone");

  bridge::Reply exported =
      Try("InstancePackageController", "ExportInstance",
          Json::array({Json{{"instanceId", source_id_},
                            {"targetPath", Home() + "/out.kestrune"}}}));
  ASSERT_FALSE(exported.ok);
  EXPECT_TRUE(exported.body.starts_with("INSUFFICIENT_DISK_SPACE: "))
      << exported.body;
  // Matches by prefix, so a partly written file with a suffix after the target's name is found as
  // well.
  for (const auto& entry : fs::directory_iterator(Home())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("out.kestrune"))
        << entry.path();
  }
  space_back("export");

  EXPECT_EQ(OperationCode(Try("InstancePackageController", "ImportPackage",
                              Json::array({Json{{"packagePath", package_}}}))),
            "INSUFFICIENT_DISK_SPACE");
  EXPECT_EQ(Instances(), 1u);
  space_back("package import");

  const std::string game = TempPath("big-game");
  testsupport::WriteFile(game + "/vs/vintagestory", "#!/bin/sh\n");
  testsupport::WriteFile(game + "/vs/assets.bin", Incompressible(kPayload));
  auto installed =
      app_->services().Get<VersionServices>().versions->InstallLocal(
          base::Context::Background(),
          {.id = "1.22.0", .name = "1.22.0", .source_path = game});
  ASSERT_FALSE(installed);
  // The failed install is expected at the front, so this relies on List putting the latest
  // operation first.
  auto ops = app_->operations().List(base::Context::Background());
  ASSERT_TRUE(ops);
  ASSERT_FALSE(ops->empty());
  EXPECT_EQ(ops->front().error_code.value_or(""), "INSUFFICIENT_DISK_SPACE")
      << ops->front().error_message.value_or("");
  // Looked for by name because files() records regular files only and would miss an empty folder.
  EXPECT_FALSE(fs::exists(Home() + "/versions/1.22.0"));
  EXPECT_FALSE(fs::exists(Home() + "/versions/1.22.0.partial"));
  space_back("install");
}

}  // namespace
}  // namespace kestrune::app
