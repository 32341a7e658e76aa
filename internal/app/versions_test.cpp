// The version services over the real version folders and archive
// installer in a temporary data folder, with the records in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <latch>

#include "base/id.hpp"
#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/filesystem/filesystem_testing.hpp"
#include "internal/platform/versionfs/versionfs.hpp"
#include "internal/versions/capabilities.hpp"
#include "internal/versions/rules.hpp"
#include "internal/versions/versions_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::versions {
namespace {

namespace fs = std::filesystem;
namespace archives = platform::filesystem::testkit;
using ::testing::ElementsAre;

// Exercises listing, local installs, verification and removal of game versions through the one
// Capabilities object that callers use. Folders, markers and archives are real and live under a
// temporary root, while records, references, catalog and gate are kept in memory so that tests can
// set them directly. Most tests first lay out a version on disk and in the repository, then damage
// one side and check how the services bring the two together. Operation rows and published events
// show whether a request was refused early, failed midway or was cancelled.
constexpr char kGame[] = "#!/bin/sh\necho game\n";

class VersionsTest : public ::testing::Test {
 protected:
  // Worker threads use the members below, so they are joined before any of those is destroyed.
  void TearDown() override { owner_.JoinAll(); }

  std::string Root() const { return root_; }
  // Lies beside the data folder, not in it. Sources therefore count as the user's files, and a
  // version placed there is outside the launcher's reach.
  std::string Source(const std::string& name) const {
    return (tmp_ / name).string();
  }

  // Only builds the value. Folder, marker and repository row are up to the caller, which lets a
  // test make a record that doesn't match the disk.
  GameVersion Record(const std::string& id, const std::string& dir) {
    GameVersion v;
    v.id = id;
    v.name = id;
    v.channel = "stable";
    v.platform = "linux";
    v.architecture = "amd64";
    v.installation_dir = dir;
    v.executable_path = dir + "/vintagestory";
    v.status = "installed";
    v.installed_at = base::Now();
    return v;
  }

  // An installed version with its marker.
  GameVersion Installed(const std::string& id) {
    // Leaves what a finished install would: folder, executable, ownership marker and record. Tests
    // then take one of these away.
    const std::string dir = files_.VersionPath(id);
    fs::create_directories(dir);
    std::ofstream(dir + "/vintagestory") << kGame;
    EXPECT_TRUE(files_.WriteMarker(dir, id));
    GameVersion v = Record(id, dir);
    EXPECT_TRUE(repo_.SaveVersion(ctx_, v));
    return v;
  }

  // The empty name and executable path leave it to the install to fill them in, and an empty `sha`
  // means that no checksum is compared.
  LocalInstallRequest Request(const std::string& id, const std::string& source,
                              const std::string& sha = "") {
    return {.id = id, .name = "", .source_path = source,
            .executable_relative_path = "", .expected_sha256 = sha};
  }

  std::vector<std::string> EventNames() const { return events_.Names(); }

  // Declared first and so destroyed last, after everything that works on files below it. The
  // services further down point to the members above them, so the order must stay.
  testsupport::TempDir tmp_;
  std::string root_ = (tmp_ / "data").string();
  base::Context ctx_;
  MemoryRepository repo_;
  FakeReferences references_;
  FakeCatalog catalog_;
  mutations::testkit::FakeGate gate_;
  platform::versionfs::Filesystem files_{root_};
  platform::filesystem::ArchiveInstaller archives_;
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
  LocalInstallService local_{{.repository = &repo_,
                              .query = &query_,
                              .local_installer = &archives_,
                              .runtime = &runtime_,
                              .platform = "linux",
                              .architecture = "amd64"}};
  // `installing` asks the operation manager at the time of the call, under the key OperationKey
  // makes from the ID. Removal can so see an install that has no version record yet.
  RemovalService removal_{{.repository = &repo_,
                           .references = &references_,
                           .filesystem = &files_,
                           .gate = &gate_,
                           .events = &events_,
                           .installing = [this](std::string_view id) {
                             return operations_.KeyActive(OperationKey(id));
                           }}};
  // The null pointer is the catalog install service. InstallCatalog must then answer that
  // downloads are not configured, which ListAvailableMergesTheCatalog checks.
  Capabilities versions_{query_, local_, nullptr, removal_};
};

TEST_F(VersionsTest, InstallsLocallyFromEverySourceKind) {
  const std::string tar = archives::Tar(
      {{.name = "vs/vintagestory", .data = kGame}, {.name = "vs/a.txt", .data = "a"}});
  ASSERT_TRUE(archives::WriteGzip(Source("g.tar.gz"), tar));
  ASSERT_TRUE(archives::WriteGzip(Source("g.tgz"), tar));
  // Backslash names, a capital letter in the executable's name and entries without Unix
  // permissions: the install has to split the paths, find the game and make it executable all the
  // same.
  ASSERT_TRUE(archives::WriteZip(
      Source("g.zip"),
      {{.name = "vs\\Vintagestory", .data = kGame, .unix = false, .mode = 0x20},
       {.name = "vs\\a.txt", .data = "a", .unix = false, .mode = 0x20}}));
  fs::create_directories(tmp_ / "folder/vs");
  std::ofstream(Source("folder/vs/vintagestory")) << kGame;
  std::ofstream(Source("folder/vs/a.txt")) << "a";

  // All four sources hold the same tree with the game one folder down, so the checks below don't
  // depend on the kind. The IDs contain a blank, which is allowed inside an ID.
  for (const std::string source : {"g.tar.gz", "g.tgz", "g.zip", "folder"}) {
    SCOPED_TRACE(source);
    events_.Clear();
    const std::string id = "local " + source;
    auto op = versions_.InstallLocal(ctx_, Request(id, "  " + Source(source)));
    // A source with blanks around it is passed on untrimmed: it is missing.
    ASSERT_FALSE(op);
    // The same ID works straight after a failed try, so the failure has freed the version's key
    // and left no record in the way.
    op = versions_.InstallLocal(ctx_, Request(id, Source(source)));
    ASSERT_TRUE(op) << op.error().Text();
    EXPECT_EQ(op->status, "completed");
    EXPECT_EQ(op->type, "game_version_install");
    EXPECT_EQ(op->title, "Installing Vintage Story " + id);
    EXPECT_EQ(op->progress, 1.0);
    EXPECT_EQ(op->current_bytes, op->total_bytes);

    // Holds the events of both tries. The search skips the first "operation:created" and stops at
    // the second: created, failed, created, progress, completed is cut down to created, progress,
    // completed.
    std::vector<std::string> names = EventNames();
    // The refused first try failed inside its own operation.
    names.erase(names.begin(), std::find(names.begin() + 1, names.end(),
                                         "operation:created"));
    // If there were no second "operation:created", the erase would have emptied the list. This
    // stops the test before front() and back() are called on it.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "operation:created");
    EXPECT_EQ(names.back(), "operation:completed");
    // Between the two ends only progress is allowed. Unlike a catalog install, a local one has no
    // download phase and so no update in the middle.
    for (size_t i = 1; i + 1 < names.size(); ++i) {
      EXPECT_EQ(names[i], "operation:progress");
    }

    auto version = versions_.Get(ctx_, id);
    ASSERT_TRUE(version);
    // Nothing in an archive or folder tells its channel. Platform and architecture come from the
    // values the service was built with.
    EXPECT_EQ(version->channel, "unknown");
    EXPECT_EQ(version->platform, "linux");
    EXPECT_EQ(version->architecture, "amd64");
    EXPECT_EQ(version->status, "installed");
    EXPECT_EQ(version->installation_dir, files_.VersionPath(id));
    EXPECT_EQ(testsupport::ReadFile(version->installation_dir + "/" +
                                    platform::versionfs::kMarkerFile),
              id);
    struct stat st;
    ASSERT_EQ(::stat(version->executable_path.c_str(), &st), 0);
    // All three execute bits must be set. The folder source was written as a plain file without
    // them, so the install has to add them itself.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
  }
  EXPECT_EQ(gate_.Active(), 0);
}

TEST_F(VersionsTest, AWrongChecksumFailsTheInstallAndKeepsTheSource) {
  ASSERT_TRUE(archives::WriteGzip(
      Source("g.tar.gz"), archives::Tar({{.name = "vintagestory", .data = kGame}})));
  const std::string before = testsupport::ReadFile(Source("g.tar.gz"));
  // Has the length of a SHA-256 digest in hex, so the install gets as far as comparing it.
  const std::string wrong(64, 'a');
  auto op = versions_.InstallLocal(ctx_, Request("1.0", Source("g.tar.gz"), wrong));
  ASSERT_FALSE(op);
  EXPECT_EQ(op.error().Text(), "CHECKSUM_MISMATCH: Failed to install the game version");
  auto rows = operations_.List(ctx_);
  ASSERT_TRUE(rows);
  // A failed operation keeps its row with the code and the details, whereas a cancelled one is
  // removed.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().status, "failed");
  EXPECT_EQ(rows->front().error_code, "CHECKSUM_MISMATCH");
  EXPECT_THAT(rows->front().error_message.value_or(""),
              ::testing::StartsWith("checksum mismatch: expected " + wrong + ", got "));
  // The target folder is cleaned up, but the source belongs to the user and must stay byte for
  // byte as it was.
  EXPECT_FALSE(fs::exists(files_.VersionPath("1.0")));
  EXPECT_EQ(testsupport::ReadFile(Source("g.tar.gz")), before);
  EXPECT_EQ(repo_.Size(), 0u);
  EXPECT_EQ(EventNames().back(), "operation:failed");
}

// These checks come before an operation is created, so a refusal leaves no row or event behind.
TEST_F(VersionsTest, RefusesBeforeAnyOperationExists) {
  Installed("1.0");
  struct Case {
    LocalInstallRequest request;
    std::string error;
  };
  // "x.zip" doesn't exist, yet the last case reports an installed version: the ID is checked
  // before the source is opened. Its blanks are trimmed first, so " 1.0 " matches "1.0".
  for (const Case& c : std::vector<Case>{
           {Request("", Source("x.zip")), "VALIDATION_ERROR: Enter a version ID"},
           {Request("2.0", "  "), "VALIDATION_ERROR: Select a game archive or directory"},
           {Request(" 1.0 ", Source("x.zip")),
            "GAME_VERSION_ALREADY_INSTALLED: This game version is already installed"},
       }) {
    auto op = versions_.InstallLocal(ctx_, c.request);
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().Text(), c.error);
  }
  // Set after the table because it stays on for the rest of the test and would turn other installs
  // away as well.
  gate_.refuse = true;
  EXPECT_EQ(errs::CodeOf(versions_.InstallLocal(ctx_, Request("2.0", "x")).error()),
            errs::kDataFolderBusy);
  EXPECT_TRUE(EventNames().empty());
  // Refused requests must not keep the gate either, or later changes to the data folder would find
  // it busy.
  EXPECT_EQ(gate_.Active(), 0);
}

// Holds the install until the test cancels the caller's context.
class BlockingInstaller final : public LocalInstaller {
 public:
  explicit BlockingInstaller(Filesystem& files) : files_(files) {}
  // Finds nothing, and isn't asked in the test below: the query service there keeps the fixture's
  // own installer.
  base::Result<std::string> FindExecutable(const std::string&,
                                           const std::string&) override {
    return base::Fail("not found");
  }
  base::Result<InstalledFiles> Install(const base::Context& ctx,
                                       const std::string&,
                                       const std::string& target,
                                       const std::string&, const std::string&,
                                       const ProgressFunc& progress) override {
    // Folder and progress report come before the latch opens, so the cancel finds a half-written
    // target and the event order is fixed.
    fs::create_directories(target + "/half");
    progress(1, 2);
    started.count_down();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // Nothing notifies this local condition variable and the predicate stays false, so the wait
    // ends only with the context.
    ctx.Wait(cv, lock, [] { return false; });
    return base::Fail(ctx.Err());
  }
  // Opens once, so one object serves one install.
  std::latch started{1};

 private:
  Filesystem& files_;
};

TEST_F(VersionsTest, ACancelledLocalInstallLeavesNothing) {
  BlockingInstaller blocking(files_);
  LocalInstallService local({.repository = &repo_,
                             .query = &query_,
                             .local_installer = &blocking,
                             .runtime = &runtime_,
                             .platform = "linux",
                             .architecture = "amd64"});
  // Only the derived context is cancelled. The fixture's own one stays usable for the checks at
  // the end.
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  // InstallLocal returns only when the install has ended, so the cancel has to come from a second
  // thread. It waits for the latch so as not to cancel before the install has begun.
  std::thread canceller([&, cancel = cancel] {
    blocking.started.wait();
    cancel();
  });
  // The archive is never created; the blocking installer ignores its source path.
  auto op = local.InstallLocal(ctx, Request("1.0", Source("g.zip")));
  // Joined before the first ASSERT: returning from the test with a joinable thread would end the
  // whole process.
  canceller.join();
  ASSERT_FALSE(op);
  EXPECT_TRUE(base::IsCancellation(op.error()));
  EXPECT_FALSE(fs::exists(files_.VersionPath("1.0")));
  auto rows = operations_.List(ctx_);
  ASSERT_TRUE(rows);
  // A cancelled install drops its row, so the list is empty and not one failed entry long.
  EXPECT_TRUE(rows->empty());
  EXPECT_THAT(EventNames(), ElementsAre("operation:created", "operation:progress",
                                        "operation:removed"));
  // The removal event carries a single field and not the whole operation.
  EXPECT_EQ(events_.Events().back().payload.size(), 1u);
  EXPECT_EQ(gate_.Active(), 0);
}

TEST_F(VersionsTest, VerificationRepairsRecords) {
  const GameVersion v = Installed("1.0");
  const std::string exe = v.executable_path;
  // Folder and marker stay, so only the missing executable makes the version fail.
  fs::remove(exe);

  // Listing also verifies: it compares each record with the disk and writes back what has changed.
  auto listed = versions_.List(ctx_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().status, "failed");
  EXPECT_EQ(listed->front().executable_path, "");
  EXPECT_TRUE(listed->front().verified_at);
  // The second listing finds the record already correct. The update count must stay at 1, or each
  // listing would write to the repository.
  ASSERT_TRUE(versions_.List(ctx_));
  EXPECT_EQ(repo_.Updates(), 1);  // written once

  auto resolved = versions_.ResolveExecutable(ctx_, "1.0");
  ASSERT_FALSE(resolved);
  // A record without an executable and a missing record share the error code and differ only in
  // the message.
  EXPECT_EQ(resolved.error().Text(),
            "GAME_VERSION_NOT_FOUND: Game version executable not found");
  EXPECT_TRUE(versions_.Get(ctx_, "1.0"));
  EXPECT_EQ(versions_.ResolveExecutable(ctx_, "2.0").error().Text(),
            "GAME_VERSION_NOT_FOUND: Game version not found");

  // Found deeper: "installed" again with the new path.
  fs::create_directories(v.installation_dir + "/bin");
  // Another folder and another file name than the record had, so the executable has to be found by
  // a search and not by the old path.
  std::ofstream(v.installation_dir + "/bin/Vintagestory.exe") << kGame;
  resolved = versions_.ResolveExecutable(ctx_, "1.0");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->status, "installed");
  EXPECT_EQ(resolved->executable_path, v.installation_dir + "/bin/Vintagestory.exe");
  struct stat st;
  ASSERT_EQ(::stat(resolved->executable_path.c_str(), &st), 0);
  // The file was written without execute bits, so they were added while the executable was being
  // resolved.
  EXPECT_EQ(st.st_mode & 0111, 0111u);

  // Restored in place: the record is only marked installed again.
  GameVersion failed = *versions_.Get(ctx_, "1.0");
  // Only the status is wrong here and the recorded path is still valid, so the repair must keep
  // that path.
  failed.status = "failed";
  ASSERT_TRUE(repo_.UpdateVersion(ctx_, failed));
  listed = versions_.List(ctx_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->front().status, "installed");
  EXPECT_EQ(listed->front().executable_path, failed.executable_path);
}

TEST_F(VersionsTest, AFailedRecordIsReplacedByAnInstall) {
  GameVersion v = Installed("1.0");
  // The record still says "installed" although its files are gone. The install has to verify it
  // first, or it would refuse the ID as already installed.
  fs::remove_all(v.installation_dir);
  ASSERT_TRUE(archives::WriteGzip(
      Source("g.tar.gz"), archives::Tar({{.name = "vintagestory", .data = kGame}})));
  auto op = versions_.InstallLocal(ctx_, Request("1.0", Source("g.tar.gz")));
  ASSERT_TRUE(op) << op.error().Text();
  auto version = versions_.Get(ctx_, "1.0");
  ASSERT_TRUE(version);
  // The fixture's record had the channel "stable". Reading "unknown" shows that the install
  // replaced the record and did not just repair its status.
  EXPECT_EQ(version->channel, "unknown");
  EXPECT_EQ(version->status, "installed");
}

// Sets up one version of each kind: 1.2 intact, 1.1 recorded without its files, 1.0 only in the
// catalog and "local-only" only in the records.
TEST_F(VersionsTest, ListAvailableMergesTheCatalog) {
  GameVersion failed = Installed("1.1");
  fs::remove_all(failed.installation_dir);
  Installed("1.2");
  Installed("local-only");
  for (const char* id : {"1.2", "1.1", "1.0"}) {
    AvailableGameVersion entry;
    entry.id = id;
    entry.name = id;
    catalog_.entries.push_back(entry);
  }
  auto listed = versions_.ListAvailable(ctx_);
  ASSERT_TRUE(listed) << listed.error().Text();
  // The result follows the catalog and its order, so "local-only" is left out. Each entry takes
  // its status from the verified record.
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_TRUE((*listed)[0].installed);
  EXPECT_EQ((*listed)[0].install_status, "installed");
  EXPECT_FALSE((*listed)[1].installed);
  EXPECT_EQ((*listed)[1].install_status, "failed");
  EXPECT_FALSE((*listed)[2].installed);
  // Without a record there is no status at all, which callers can tell apart from "failed".
  EXPECT_FALSE((*listed)[2].install_status);

  catalog_.failure = base::Error("catalog down");
  listed = versions_.ListAvailable(ctx_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().Text(),
            "VERSION_CATALOG_UNAVAILABLE: Could not load the official game "
            "version catalog");
  // A catalog that couldn't be loaded may answer later, so the error says that trying again makes
  // sense.
  EXPECT_TRUE(errs::Find(listed.error())->retryable);

  // A missing catalog gives the same code as a failing one, but its own message.
  QueryService without({.repository = &repo_,
                        .catalog = nullptr,
                        .local_installer = &archives_,
                        .filesystem = &files_});
  EXPECT_EQ(without.ListAvailable(ctx_).error().Text(),
            "VERSION_CATALOG_UNAVAILABLE: The game version catalog is not "
            "configured");
  EXPECT_EQ(versions_.InstallCatalog(ctx_, "1.0").error().Text(),
            "VERSION_CATALOG_UNAVAILABLE: Game version downloads are not "
            "configured");
}

TEST_F(VersionsTest, RemovalRefusals) {
  const GameVersion used = Installed("used");
  references_.users["used"] = "First instance";
  // Has a valid marker but lies outside the data folder, so its location alone must be enough for
  // the refusal.
  GameVersion outside = Record("outside", Source("elsewhere"));
  fs::create_directories(outside.installation_dir);
  ASSERT_TRUE(files_.WriteMarker(outside.installation_dir, "outside"));
  ASSERT_TRUE(repo_.SaveVersion(ctx_, outside));
  const GameVersion lf = Installed("lf");
  // Lies in the right place, but its marker has a line feed after the ID. The content must match
  // exactly: "lf\n" is not "lf".
  std::ofstream(lf.installation_dir + "/" + platform::versionfs::kMarkerFile,
                std::ios::trunc)
      << "lf\n";

  struct Case {
    std::string id;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", "GAME_VERSION_NOT_FOUND: Game version not found"},
           {"used", "VALIDATION_ERROR: The version is used by instance \"First instance\""},
           {"outside", "VALIDATION_ERROR: Refusing to remove a directory outside "
                       "the launcher data folder"},
           {"lf", "VALIDATION_ERROR: Refusing to remove a directory not owned by "
                  "the launcher"},
       }) {
    // Files are asked to be deleted each time, so a wrongly accepted case would do real damage
    // that the checks further down would notice.
    auto removed = versions_.Remove(ctx_, c.id, /*delete_files=*/true);
    ASSERT_FALSE(removed) << c.id;
    EXPECT_EQ(removed.error().Text(), c.error);
  }
  EXPECT_EQ(repo_.Size(), 3u);

  // An install that has not ended yet holds its version's key.
  owner_.Hold(true);
  operations::Operation install;
  install.id = "op-1";
  // The work would end at once and free the key. Because the owner holds it back, the key stays
  // taken until RunHeld.
  ASSERT_TRUE(operations_.Start<bool>(
      ctx_, install, OperationKey("1.21.0"),
      [](const base::Context&) -> base::Result<bool> { return true; }));
  // No record of 1.21.0 exists, so this message and not "not found" shows that the running install
  // is checked first. The blanks are trimmed before the key is made.
  auto installing = versions_.Remove(ctx_, " 1.21.0 ", /*delete_files=*/true);
  ASSERT_FALSE(installing);
  EXPECT_EQ(installing.error().Text(),
            "VALIDATION_ERROR: This game version is being installed; remove "
            "it once the install has ended");
  // Lets the held work run and end, so no operation is left open when the test finishes.
  owner_.RunHeld();
  owner_.JoinAll();
  events_.Clear();
  EXPECT_TRUE(fs::exists(used.installation_dir));
  EXPECT_TRUE(fs::exists(outside.installation_dir));
  EXPECT_TRUE(EventNames().empty());
  EXPECT_EQ(gate_.Active(), 0);
}

TEST_F(VersionsTest, RemovalDeletesFilesUnlessAProcessWorksInThem) {
  const GameVersion a = Installed("a");
  const GameVersion b = Installed("b");
  const GameVersion kept = Installed("kept");

  // Standard input for the child: cat blocks on the empty pipe and stays alive until the write end
  // is closed.
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // The child must not keep the write end. It would then never see the end of its own input, and
  // waiting for it would hang.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  // Gives the child the version's folder as working directory, as a running game could have.
  posix_spawn_file_actions_addchdir_np(&actions, a.installation_dir.c_str());
  char cat[] = "/bin/cat";
  char* argv[] = {cat, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, cat, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  // Runs while the child still works in the folder. The pipe is closed and the child reaped before
  // the result is checked, so a failing check leaves no process behind.
  auto removed = versions_.Remove(ctx_, "a", true);
  ::close(in[1]);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Text(),
            "FILE_PERMISSION_DENIED: Could not remove the game version files. "
            "Close the game and try again");
  // The record stays with the files, so the version is still listed and can be removed later.
  EXPECT_TRUE(versions_.Get(ctx_, "a"));

  // Without `delete_files` only the record goes. The folder keeps its marker.
  ASSERT_TRUE(versions_.Remove(ctx_, "kept", /*delete_files=*/false));
  EXPECT_TRUE(fs::exists(kept.installation_dir + "/" +
                         platform::versionfs::kMarkerFile));
  // With the child gone, the same removal succeeds.
  ASSERT_TRUE(versions_.Remove(ctx_, " a ", true));
  EXPECT_FALSE(fs::exists(a.installation_dir));
  // The common folder stays while "b" and "kept" are still in it. Clearing "kept" by hand makes
  // "b" the last one, and removing that takes the empty parent along.
  EXPECT_TRUE(fs::exists(root_ + "/versions"));
  fs::remove_all(kept.installation_dir);
  ASSERT_TRUE(versions_.Remove(ctx_, "b", true));
  EXPECT_FALSE(fs::exists(root_ + "/versions"));

  auto recorded = events_.Events();
  // One event for each successful removal, in the order kept, a, b. The refused first try
  // published nothing, so index 1 is "a", with its ID trimmed.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[1].name, "version:removed");
  EXPECT_EQ(recorded[1].payload, (base::json::Json{{"id", "a"}}));
  EXPECT_EQ(repo_.Size(), 0u);
}

}  // namespace
}  // namespace kestrune::versions
