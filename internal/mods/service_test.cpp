// The installed-mod service over in-memory ports; archives that the
// removal set and the binding read are zips written by the test.
#include "internal/mods/service.hpp"

#include <gtest/gtest.h>

#include <set>

#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/operations/operations_testing.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::mods {
namespace {

using velquist::modinfo::testkit::WriteArchive;

// Runs the real service and operations manager over in-memory stores and fakes. The fakes are
// members, so a test can steer them and read them back after a call, even when the service is
// built again.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.AddInstance({"i", "Winter", dir_, "1.21.0"});
    // A second instance, there so that a mod can belong somewhere other than "i".
    repo_.AddInstance({"j", "Summer", tmp_.path().string() + "/j", "1.21.0"});
  }

  // Builds the service anew with the same ports. Without arguments it has no catalog and no
  // downloads store, so installs stay local.
  Service& Make(Catalog* catalog = nullptr,
                DownloadedStore* downloads = nullptr) {
    service_ = std::make_unique<Service>(Service::Ports{
        .repository = &repo_,
        .files = &files_,
        .catalog = catalog,
        .downloads = downloads,
        .operations = &operations_,
        .gate = &gate_,
        .lock = &lock_,
        .snapshotter = &snapshotter_,
        .events = &events_,
        .now = [this] { return Tick(); },
        .new_id = [this] { return "id" + std::to_string(++ids_); },
    });
    return *service_;
  }

  // Each reading is one second later than the last, starting at 1001. Two equal times in a test
  // thus show that the code read the clock once and used the value twice.
  base::Time Tick() {
    return base::Time(std::chrono::seconds(1000 + ++ticks_));
  }

  // Saves a record straight into the repository, past the service, and creates no file. The folder
  // in rel decides enabled and the source decides managed. The install time of 5 seconds lies far
  // below any Tick, so a test can see whether it was kept.
  InstalledMod Stored(std::string id, std::string name, std::string rel,
                      std::string source = "local") {
    InstalledMod mod;
    mod.id = std::move(id);
    mod.instance_id = "i";
    mod.name = std::move(name);
    mod.version = "1.0";
    mod.file_path = dir_ + "/" + rel;
    mod.file_name = mod.file_path.substr(mod.file_path.rfind('/') + 1);
    mod.enabled = rel.starts_with("Mods/");
    mod.managed = source != "local";
    mod.source = std::move(source);
    mod.installed_at = base::Time(std::chrono::seconds(5));
    EXPECT_TRUE(repo_.SaveMod(ctx_, mod));
    return mod;
  }

  // Describes a file as a folder scan would report it. Its default modification time, 77 seconds,
  // differs from both Stored's 5 and the clock's 1001 and up, so the origin of an install time can
  // be read from its value.
  DiscoveredMod Scanned(
      std::string rel, std::string name = "",
      base::Time modified = base::Time(std::chrono::seconds(77))) {
    DiscoveredMod mod;
    mod.file_path = dir_ + "/" + rel;
    mod.file_name = mod.file_path.substr(mod.file_path.rfind('/') + 1);
    mod.name = name.empty() ? mod.file_name : name;
    mod.version = "unknown";
    mod.enabled = rel.starts_with("Mods/");
    mod.size_bytes = 11;
    mod.modified_at = modified;
    return mod;
  }

  std::vector<operations::Operation> Operations() {
    auto listed = operations_repo_.ListOperations(ctx_, -1);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(listed);
    std::vector<operations::Operation> ops = listed ? *listed : decltype(ops){};
    std::reverse(ops.begin(), ops.end());  // oldest first
    return ops;
  }

  testsupport::TempDir tmp_;
  // Initialised from tmp_, so it has to be declared after it.
  std::string dir_ = tmp_.path().string() + "/i";
  base::Context ctx_;
  testkit::MemoryRepository repo_;
  testkit::FakeFiles files_;
  testkit::FakeLock lock_;
  testkit::RecordingSnapshotter snapshotter_;
  mutations::testkit::FakeGate gate_;
  events::RecordingPublisher events_;
  operations::MemoryRepository operations_repo_;
  operations::ThreadOwner owner_;
  // Takes the repository, the owner and the publisher declared above, which must therefore exist
  // first.
  operations::Manager operations_{operations_repo_, owner_, &events_};
  // Declared after the ports it points to, so it is destroyed before them.
  std::unique_ptr<Service> service_;
  int ticks_ = 0;
  int ids_ = 0;
};

TEST_F(ServiceTest, ListingFollowsTheFoldersInOneBatch) {
  // The scan below has this file in "ModsDisabled", so only the round by file name can bind it.
  Stored("moved", "Moved", "Mods/oak.zip", "moddb:10:100");
  // No scanned file shares its path or name, so the record is removed and "new-name.zip" is
  // adopted as a new one.
  Stored("renamed", "Renamed", "Mods/old-name.zip", "moddb:11:110");
  // Ordered by name, "alpha" comes first and would take "A.zip", the
  // first file whose path matches in any letter case, from "beta".
  Stored("lower", "alpha", "Mods/a.zip");
  // Together with "lower" this checks that exact paths are settled for all records before letter
  // case is ignored for any.
  Stored("upper", "beta", "Mods/A.zip");
  Stored("gone", "Gone", "ModsDisabled/gone.zip");
  files_.scanned = {
      Scanned("Mods/A.zip"),
      Scanned("Mods/a.zip"),
      Scanned("Mods/dropped.zip", "Dropped Mod"),
      Scanned("Mods/new-name.zip"),
      Scanned("ModsDisabled/oak.zip"),
      Scanned("ModsDisabled/stampless.cs", "", base::Time{}),
  };
  Service& service = Make();
  auto listed = service.ListMods(ctx_, "i");
  ASSERT_TRUE(listed) << listed.error().Text();
  EXPECT_EQ(repo_.Batches(), 1);
  EXPECT_TRUE(events_.Events().empty()) << "a listing publishes nothing";
  EXPECT_EQ(gate_.Begun(), 1);
  // The gate was entered once and given back when the call returned.
  EXPECT_EQ(gate_.Active(), 0);

  std::map<std::string, InstalledMod> rows = repo_.Rows();
  EXPECT_FALSE(rows.contains("gone"));
  EXPECT_FALSE(rows.contains("renamed")) << "a renamed file loses its record";
  EXPECT_EQ(rows["lower"].file_path, dir_ + "/Mods/a.zip");
  EXPECT_EQ(rows["upper"].file_path, dir_ + "/Mods/A.zip");
  const InstalledMod& moved = rows["moved"];
  // The enabled flag follows the folder the file was found in.
  EXPECT_FALSE(moved.enabled);
  EXPECT_EQ(moved.file_path, dir_ + "/ModsDisabled/oak.zip");
  // The link to the release and the original install time survive the move, while the size is
  // taken from the scan.
  EXPECT_EQ(moved.source, "moddb:10:100");
  EXPECT_EQ(moved.installed_at, base::Time(std::chrono::seconds(5)));
  EXPECT_EQ(moved.size_bytes, 11);

  std::map<std::string, InstalledMod> adopted;
  for (const InstalledMod& m : *listed) {
    // The stored records "lower" and "upper" are local too; the generated "id" prefix is what
    // marks a record as adopted.
    if (m.source == "local" && m.id.starts_with("id")) adopted[m.file_name] = m;
  }
  // "dropped.zip", "new-name.zip" and "stampless.cs".
  ASSERT_EQ(adopted.size(), 3u);
  const InstalledMod& dropped = adopted["dropped.zip"];
  EXPECT_EQ(dropped.name, "Dropped Mod");
  EXPECT_EQ(dropped.version, "unknown");
  EXPECT_FALSE(dropped.managed);
  EXPECT_TRUE(dropped.enabled);
  EXPECT_EQ(dropped.installed_at, base::Time(std::chrono::seconds(77)));
  EXPECT_EQ(adopted["new-name.zip"].source, "local");
  EXPECT_EQ(adopted["stampless.cs"].installed_at,
            adopted["stampless.cs"].updated_at)
      << "no modification time: now";
  // Three records kept (moved, lower, upper) and three adopted.
  EXPECT_EQ(listed->size(), 6u);
}

TEST_F(ServiceTest, AMissingFolderKeepsTheRecords) {
  Stored("m", "Oak", "Mods/oak.zip");
  // The scan is empty as well, so a reconciliation would have removed the record.
  files_.folder_exists = false;
  testsupport::LogRecorder log;
  auto listed = Make().ListMods(ctx_, "i");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(repo_.Batches(), 0);
  EXPECT_TRUE(log.Contains(
      base::log::kWarn,
      "instance directory is missing; keeping the stored mod records"));

  // A refusing gate stops ListMods before it looks at the folder, while ListStoredMods reads the
  // rows without entering it.
  gate_.refuse = true;
  auto refused = service_->ListMods(ctx_, "i");
  ASSERT_FALSE(refused);
  EXPECT_EQ(errs::CodeOf(refused.error()), errs::kDataFolderBusy);
  auto stored = service_->ListStoredMods(ctx_, "i");
  ASSERT_TRUE(stored) << "no gate";
  EXPECT_EQ(stored->size(), 1u);
}

TEST_F(ServiceTest, InstallingFilesRecordsOneOperationEach) {
  std::set<std::string> present;
  // Stands in for the "Mods" folder: a base name can be installed once, and a second file of that
  // name is refused as already existing.
  files_.install = [&](const std::string& source,
                       const std::string& dir) -> base::Result<InstalledFile> {
    const std::string name = source.substr(source.rfind('/') + 1);
    if (!present.insert(name).second) return base::Fail(kErrModFileExists);
    return InstalledFile{dir + "/Mods/" + name, 7};
  };
  Service& service = Make();
  // Covers the three outcomes in one batch: a and b are installed, "/x/a.zip" collides with the
  // first by base name and is skipped, and the empty path fails.
  auto result = service.InstallModFiles(
      ctx_, "i", {"/src/a.zip", "/src/b.zip", "/x/a.zip", ""});
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->installed, (std::vector<std::string>{"a.zip", "b.zip"}));
  EXPECT_EQ(result->skipped, (std::vector<std::string>{"a.zip"}));
  ASSERT_EQ(result->failed.size(), 1u);
  EXPECT_EQ(result->failed[0].path, "");
  EXPECT_EQ(result->failed[0].error, "empty path");
  // One label for four paths: the batch reserves the instance once, and the next line shows it was
  // given back.
  EXPECT_EQ(lock_.Labels(), (std::vector<std::string>{"instance-mutation"}));
  EXPECT_EQ(lock_.Taken(), 0);
  EXPECT_EQ(gate_.Active(), 0);

  std::vector<operations::Operation> ops = Operations();
  // Three and not four, since the empty path is turned away before an operation is created.
  ASSERT_EQ(ops.size(), 3u);
  for (const operations::Operation& op : ops) {
    EXPECT_EQ(op.type, "mod_install");
    EXPECT_EQ(op.resource_id, "i");
    EXPECT_EQ(op.title_key, "operation_installing_mod");
    EXPECT_TRUE(op.finished_at);
  }
  EXPECT_EQ(ops[0].status, "completed");
  EXPECT_EQ(ops[0].progress, 1.0);
  EXPECT_EQ(ops[0].total_bytes, 7);
  // The skipped duplicate. The batch result does not call it a failure, but its own operation
  // does, with the copy's message.
  EXPECT_EQ(ops[2].status, "failed");
  EXPECT_EQ(ops[2].error_code, "MOD_INSTALL_FAILED");
  EXPECT_EQ(ops[2].error_message, "mod file already exists");
  // The skipped and the empty path publish nothing.
  EXPECT_EQ(events_.Names(),
            (std::vector<std::string>{"mod:installed", "mod:installed"}))
      << "no operation events";

  std::vector<InstalledMod> rows = repo_.ListMods(ctx_, "i").value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_EQ(rows[0].version, "unknown");
  EXPECT_EQ(rows[0].source, "local");
  EXPECT_TRUE(rows[0].enabled);
  // Both fields come from a single clock reading taken after the copy.
  EXPECT_EQ(rows[0].installed_at, rows[0].updated_at);

  struct Refusal {
    std::vector<std::string> paths;
    std::string error;
  } refusals[] = {
      {{}, "VALIDATION_ERROR: Select at least one mod file"},
      {{""}, "INVALID_MOD_FILE: no mods were installed"},
  };
  for (const Refusal& r : refusals) {
    auto refused = service.InstallModFiles(ctx_, "i", r.paths);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), r.error);
  }
  // "b.zip" is still in the set from the first batch, so this call has one skipped file and no
  // failed one.
  auto skipped_only = service.InstallModFiles(ctx_, "i", {"/src/b.zip"});
  ASSERT_TRUE(skipped_only) << "every file skipped is no failure";
  EXPECT_EQ(skipped_only->skipped, (std::vector<std::string>{"b.zip"}));

  // Only ".zip" is cut off, so the dot in "1.2" does not shorten the name, and the version is not
  // guessed from it.
  auto named =
      service.InstallModFile(ctx_, "i", "/src/oaktrees-1.2.zip", "", "");
  ASSERT_TRUE(named);
  auto blank = service.InstallModFile(ctx_, "i", "", "Oak", "1.0");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "VALIDATION_ERROR: Select a mod file");
  bool found = false;
  // Looks for the row by its name and version, because its id is generated.
  for (const auto& [id, m] : repo_.Rows()) {
    found = found || (m.name == "oaktrees-1.2" && m.version == "unknown");
  }
  EXPECT_TRUE(found);

  // Marks the instance as reserved by someone else; the install is refused with the reservation's
  // own error.
  lock_.held = {"i"};
  auto held = service.InstallModFile(ctx_, "i", "/src/c.zip", "", "");
  ASSERT_FALSE(held);
  EXPECT_EQ(errs::CodeOf(held.error()), errs::kSnapshotInProgress);
}

TEST_F(ServiceTest, AFailedSaveFailsTheOperation) {
  Make();
  // The operation draws its id before the record does, so failing "id2" lets the operation be
  // stored and breaks the save of the mod alone.
  repo_.FailSavesOf("id2");  // id1 is the operation's
  auto failed = service_->InstallModFile(ctx_, "i", "/src/a.zip", "", "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "disk full");
  std::vector<operations::Operation> ops = Operations();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].status, "failed");
  EXPECT_EQ(ops[0].error_message, "disk full");
  // "mod:installed" is published after the record is saved, so a failed save announces nothing.
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(ServiceTest, ABoundInstallIsLinkedBeforeItIsAnnounced) {
  const std::string archive = tmp_.path().string() + "/oak.zip";
  // A real zip is needed because the binding opens the installed file to learn its mod id and
  // version.
  WriteArchive(archive,
               {{"modinfo.json", R"({"modid":"oaktrees","version":"1.1"})"}});
  // Returns the path of the archive written above as the installed file, so that matching reads
  // that zip without a copy being made.
  files_.install = [&](const std::string&, const std::string&) {
    return base::Result<InstalledFile>(InstalledFile{archive, 7});
  };
  testkit::FakeCatalog catalog;
  ModSummary summary;
  summary.id = "10";
  summary.mod_id_strings = {"oaktrees"};
  catalog.summaries = {summary};
  ModDetails details;
  // Copies the summary into the base part of the details, so both carry the same id and mod id
  // strings.
  static_cast<ModSummary&>(details) = summary;
  ModVersion release;
  release.id = "100";
  // The archive says "1.1" and the release "1.1.0"; the later checks expect these two to match and
  // the release's spelling to be recorded.
  release.version = "1.1.0";
  details.versions = {release};
  catalog.details["10"] = details;
  testkit::FakeDownloads downloads;

  // The first install matches the catalog, but the downloads store is still empty, so the record
  // stays local.
  Service& service = Make(&catalog, &downloads);
  ASSERT_TRUE(service.InstallModFile(ctx_, "i", "/src/oak.zip", "Oak", ""));
  EXPECT_EQ(events_.Names(), (std::vector<std::string>{"mod:installed"}))
      << "not in the library: no binding";

  events_.Clear();
  // With this entry present, the same install now meets both conditions for binding.
  downloads.entries[testkit::FakeDownloads::Key("10", "100")] = {};
  files_.install = [&](const std::string&, const std::string&) {
    return base::Result<InstalledFile>(InstalledFile{archive, 7});
  };
  ASSERT_TRUE(service.InstallModFile(ctx_, "i", "/src/oak.zip", "Oak", ""));
  std::vector<events::RecordedEvent> published = events_.Events();
  ASSERT_EQ(published.size(), 2u);
  // Linking comes first because the binding runs before the install is announced.
  EXPECT_EQ(published[0].name, "mod:linked");
  EXPECT_EQ(published[0].payload["Source"], "moddb:10:100");
  EXPECT_EQ(published[0].payload["Version"], "1.1.0");
  EXPECT_EQ(published[0].payload["Managed"], true);
  EXPECT_EQ(published[1].name, "mod:installed");
  // The announcement carries the record as it was before linking, since the binding worked on a
  // copy. The stored row, read back below, has the release as its source.
  EXPECT_EQ(published[1].payload["Source"], "local");
  EXPECT_EQ(published[1].payload["Version"], "unknown");
  auto stored =
      repo_.GetMod(ctx_, published[1].payload["ID"].get<std::string>());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, "moddb:10:100");
}

TEST_F(ServiceTest, EnablingMovesTheFileOrChangesNothing) {
  Stored("m", "Oak", "Mods/oak.zip");
  Service& service = Make();
  auto disabled = service.SetModEnabled(ctx_, "m", false);
  ASSERT_TRUE(disabled) << disabled.error().Text();
  EXPECT_EQ(disabled->file_path, dir_ + "/ModsDisabled/oak.zip");
  EXPECT_FALSE(repo_.Rows()["m"].enabled);
  ASSERT_EQ(events_.Names(), (std::vector<std::string>{"mod:disabled"}));
  // The event must carry the new path, not the one the record had before the move.
  EXPECT_EQ(events_.Events()[0].payload["FilePath"], disabled->file_path);

  // From here on the move is refused, as when the target folder already has a file of that name.
  files_.set_enabled = [](const std::string&, const std::string&, bool) {
    return base::Result<std::string>(base::Fail(kErrModFileExists));
  };
  auto twin = service.SetModEnabled(ctx_, "m", true);
  ASSERT_FALSE(twin);
  EXPECT_EQ(twin.error().Text(), "mod file already exists");
  // The row is saved after the move, so a refused move leaves it disabled, and no second event
  // follows.
  EXPECT_FALSE(repo_.Rows()["m"].enabled);
  EXPECT_EQ(events_.Names().size(), 1u);
  EXPECT_EQ(lock_.Taken(), 0);
  EXPECT_EQ(gate_.Active(), 0);

  // An unknown word, a wrong letter case and an empty policy are all refused; the comparison is
  // exact.
  for (const char* policy : {"ignore", "Pinned", ""}) {
    auto refused = service.SetUpdatePolicy(ctx_, "m", policy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(),
              "VALIDATION_ERROR: Invalid mod update policy");
  }
  auto pinned = service.SetUpdatePolicy(ctx_, "m", "pinned");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(repo_.Rows()["m"].update_policy, "pinned");
  // The two entries are those of the two SetModEnabled calls, the refused one included.
  EXPECT_EQ(gate_.Begun(), 2) << "the policy takes no gate";
}

// Adds real files to the fixture, because the removal set is worked out from the archives on disk.
// Record ids are capitals and mod ids small letters, which keeps the two kinds of id apart in the
// checks.
class RemovalTest : public ServiceTest {
 protected:
  // A requires B and the game; C, disabled, requires B too; D is code.
  void SetUp() override {
    ServiceTest::SetUp();
    std::filesystem::create_directories(dir_ + "/Mods");
    std::filesystem::create_directories(dir_ + "/ModsDisabled");
    // Writes the dependency as "B" although the archive below declares "b", so the tests also
    // cover matching without regard to letter case.
    Archive("Mods/a.zip",
            R"({"modid":"a","dependencies":{"B":"*","game":""}})");
    Archive("Mods/b.zip", R"({"modid":"b"})");
    Archive("ModsDisabled/c.zip", R"({"modid":"c","dependencies":{"b":"*"}})");
    // Not an archive, so it declares no mod id and takes no part in any set.
    testsupport::WriteFile(dir_ + "/Mods/d.cs", "class D {}");
    Stored("A", "A", "Mods/a.zip");
    Stored("B", "B", "Mods/b.zip");
    Stored("C", "C", "ModsDisabled/c.zip");
    Stored("D", "D", "Mods/d.cs");
  }
  void Archive(const std::string& rel, const std::string& modinfo) {
    WriteArchive(dir_ + "/" + rel, {{"modinfo.json", modinfo}});
  }
  // The rows come from a map keyed by id, so the ids are in sorted order and can be compared with
  // a plain list.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const auto& [id, mod] : repo_.Rows()) ids.push_back(id);
    return ids;
  }
};

TEST_F(RemovalTest, ADependencyStaysWhileAnotherModNeedsIt) {
  Service& service = Make();
  auto preview = service.PreviewDeleteMod(ctx_, "A");
  ASSERT_TRUE(preview);
  // C is disabled but still installed, and its requirement is enough to hold B back.
  EXPECT_TRUE(preview->dependencies.empty());
  ASSERT_TRUE(service.DeleteMod(ctx_, "A", true));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"B", "C", "D"}));
  ASSERT_EQ(snapshotter_.requests.size(), 1u);
  // The count in the snapshot's context is that of the mods really removed, here A alone.
  EXPECT_EQ(snapshotter_.requests[0].context.at("affectedMods"), "1");

  Stored("A", "A", "Mods/a.zip");
  // Trimming and dropping blanks and repeats reduce this to A and C. Each is judged while the
  // other is still installed, so both times B has a user and stays.
  ASSERT_TRUE(service.RemoveMods(ctx_, "i", {"A", " C ", "A", ""}, true));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"B", "D"}))
      << "each selection's set is computed against all installed mods";
  // One event from the first removal of A and two from the batch.
  EXPECT_EQ(events_.Names(), (std::vector<std::string>{
                                 "mod:removed", "mod:removed", "mod:removed"}));
  EXPECT_EQ(events_.Events()[0].payload,
            (base::json::Json{{"id", "A"}, {"instanceId", "i"}}));
}

TEST_F(RemovalTest, WithoutTheOtherUserTheDependencyGoesAlong) {
  Service& service = Make();
  // Removed without dependencies, so B stays, and afterwards A is the one mod left that requires
  // it.
  ASSERT_TRUE(service.DeleteMod(ctx_, "C", false));
  auto preview = service.PreviewDeleteMod(ctx_, "A");
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->dependencies.size(), 1u);
  EXPECT_EQ(preview->dependencies[0].id, "B");

  // Removing C asked for a snapshot too; clearing the list keeps it out of the counts below.
  snapshotter_.requests.clear();
  snapshotter_.fail = true;
  // The snapshot comes before the first removal, so its failure leaves A and B with both their
  // rows and files.
  EXPECT_FALSE(service.DeleteMod(ctx_, "A", true));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"A", "B", "D"}));
  EXPECT_EQ(files_.removed.size(), 1u) << "only C's file so far";

  snapshotter_.fail = false;
  snapshotter_.requests.clear();
  ASSERT_TRUE(service.DeleteMod(ctx_, "A", true));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"D"})) << "game and code stay";
  ASSERT_EQ(snapshotter_.requests.size(), 1u);
  EXPECT_EQ(snapshotter_.requests[0].instance_id, "i");
  EXPECT_EQ(snapshotter_.requests[0].reason, "before_mod_removal");
  // A and the dependency B that goes along.
  EXPECT_EQ(snapshotter_.requests[0].context,
            (std::map<std::string, std::string>{{"affectedMods", "2"}}));
}

TEST_F(RemovalTest, RefusalsRemoveNothing) {
  Service& service = Make();
  // Stored writes to instance "i", so the record is deleted and saved again under "j" to make it
  // foreign.
  InstalledMod foreign = Stored("F", "F", "Mods/f.zip");
  foreign.instance_id = "j";
  repo_.DeleteMod(ctx_, "F").value();
  ASSERT_TRUE(repo_.SaveMod(ctx_, foreign));
  struct Case {
    std::string name;
    std::function<base::Status()> call;
    std::string error;
  } cases[] = {
      {"held", [&] { return service.DeleteMod(ctx_, "A", true); },
       "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this instance "
       "to finish"},
      {"foreign",
       [&] {
         // A is a valid choice and comes first, yet it must survive: the ids are all checked
         // before anything is removed.
         return service.RemoveMods(ctx_, "i", {"A", "F"}, false);
       },
       "VALIDATION_ERROR: The selected mod does not belong to this instance"},
      {"none", [&] { return service.RemoveMods(ctx_, "i", {}, false); },
       "VALIDATION_ERROR: Select at least one mod to remove"},
      {"unknown",
       [&] {
         // The same rule for an id without a record.
         return service.RemoveMods(ctx_, "i", {"A", "Z"}, false);
       },
       "MOD_NOT_FOUND: Mod not found"},
  };
  // Applies to the first case alone, since the loop clears it after each pass.
  lock_.held = {"i"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status status = c.call();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
    lock_.held.clear();
  }
  EXPECT_EQ(Ids(), (std::vector<std::string>{"A", "B", "C", "D", "F"}));
  // The held reservation fails ahead of the snapshot, and the other cases fail before reserving,
  // so none of them asked for one.
  EXPECT_TRUE(snapshotter_.requests.empty());
  // A list of blanks is not an empty list: it passes the check for a selection and then has
  // nothing to do, which is a success without a snapshot.
  EXPECT_TRUE(service.RemoveMods(ctx_, "i", {" ", ""}, true)) << "all blank";
  EXPECT_TRUE(snapshotter_.requests.empty());
  EXPECT_EQ(gate_.Active(), 0);
}

}  // namespace
}  // namespace kestrune::mods
