/*
 * Runs the snapshot service against in-memory ports and checks creation, safety snapshots,
 * retention, deletion and restorability. A test plants state in the fakes, calls `Build` to wire
 * the service over them, makes the call, then reads back the stored manifests, operation rows,
 * events, slot and gate. Because the service holds pointers to the fakes, state changed after
 * `Build` still reaches the next call. Tables of cases make a new fixture per case, so a planted
 * failure or leftover row cannot leak into the next one.
 */
#include "internal/snapshots/service.hpp"

#include <gtest/gtest.h>

#include "internal/snapshots/snapshots_testing.hpp"

namespace kestrune::snapshots {
namespace {

using testkit::ServiceFixture;

// Inheriting the fixture gives a test body direct use of the fakes, such as `storage_` and
// `slot_`, as its own members.
class ServiceTest : public ::testing::Test, public ServiceFixture {};

std::string TextOf(const base::Error& err) { return err.Text(); }

// Builds a finished snapshot of instance "i1". `second` sets its age relative to other stored
// snapshots: a higher value is newer, and retention depends on that order.
Manifest Stored(std::string id, std::string type, int second) {
  Manifest m;
  m.format_version = 2;
  m.id = std::move(id);
  m.instance_id = "i1";
  m.type = std::move(type);
  // Tests `m.type` because `type` has already been moved from. Only automatic snapshots carry a
  // reason.
  if (m.type == kTypeAutomatic) m.reason = "before_mod_update";
  m.created_at = base::Time{} + std::chrono::seconds(second);
  return m;
}

InstalledMod Installed(std::string name, std::string source,
                       std::string path) {
  InstalledMod mod;
  // Copies the name before the next line moves it away; the file name below is then built from
  // `mod.name` for the same reason.
  mod.id = name;
  mod.name = std::move(name);
  mod.version = "1.0";
  mod.file_name = mod.name + ".zip";
  mod.file_path = std::move(path);
  mod.enabled = true;
  mod.source = std::move(source);
  return mod;
}

TEST_F(ServiceTest, ManualSnapshotRecordsTheInstanceAndItsMods) {
  // One mod for each way of being recorded: in the catalog, from the catalog's source but absent
  // there, and local. The second one's path ends in "m.zip" while its file name is "missing.zip",
  // so the skip set has to use paths.
  mods_.mods = {Installed("cat", "moddb:7:70", "/games/i1/Mods/cat.zip"),
                Installed("missing", "moddb:8:80", "/games/i1/Mods/m.zip"),
                Installed("own", "local", "/games/i1/Mods/own.zip")};
  catalog_.releases["7:70"] = DownloadedRelease{
      .checksum = "abc", .slug = "catslug", .version = "1.1",
      .file_name = "cat-1.1.zip"};
  files_.sizes["/games/i1/Mods/cat.zip"] = 4;
  files_.worlds = 2;
  // The instance measures 19 bytes and cat.zip accounts for 4 of them, so 19 - 4 = 15 are left to
  // copy. That equals the 10 + 5 the fake copy reports. The "missing" mod has no planted size and
  // deducts nothing.
  total_ = 19;
  base::Result<operations::Operation> op = Build().Create(ctx_, "i1");
  ASSERT_TRUE(op) << op.error().Text();

  EXPECT_EQ(op->status, "completed");
  EXPECT_EQ(op->total_bytes, 15);  // the catalog file is not copied
  EXPECT_EQ(op->current_bytes, 15);
  EXPECT_EQ(op->progress, 1.0);
  // Only catalog files are left out: local mods have no other way back.
  EXPECT_EQ(files_.skipped,
            (std::set<std::string>{"/games/i1/Mods/cat.zip",
                                   "/games/i1/Mods/m.zip"}));
  const Manifest& m = storage_.snapshots.at("i1/" + op->id);
  EXPECT_EQ(m.id, op->id);
  // The fixture's clock moves on with each reading, so equal times mean that both values come from
  // the same reading.
  EXPECT_EQ(m.created_at, *op->started_at);
  EXPECT_EQ(m.type, "manual");
  EXPECT_EQ(m.game_version, "1.20.4");
  EXPECT_EQ(m.size_bytes, 15);
  EXPECT_EQ(m.mod_count, 3);
  EXPECT_EQ(m.world_count, 2);
  ASSERT_EQ(m.mods.size(), 3u);
  // Slug, version, file name and checksum come from the catalog's release, not from the installed
  // record, whose version is "1.0".
  EXPECT_EQ(m.mods[0], (Mod{"moddb", "7", "70", "catslug", "1.1",
                            "cat-1.1.zip", "abc", true}));
  // Without a catalog entry for "8:80" the installed record fills in: its name stands for the slug
  // and the checksum stays empty.
  EXPECT_EQ(m.mods[1], (Mod{"moddb", "8", "80", "missing", "1.0",
                            "missing.zip", "", true}));
  // A local mod is recorded with source "unknown" and without mod or release id.
  EXPECT_EQ(m.mods[2],
            (Mod{"unknown", "", "", "own", "1.0", "own.zip", "", true}));
  EXPECT_TRUE(storage_.staging.empty());
  // The two progress events match the two files the fake copy reports.
  EXPECT_EQ(events_.Names(),
            (std::vector<std::string>{"operation:created", "operation:progress",
                                      "operation:progress",
                                      "operation:completed"}));
  EXPECT_FALSE(slot_.IsBusy("i1"));
  EXPECT_EQ(gate_.Active(), 0);
}

// A refusal must come before anything is recorded: no operation row, no event, and the gate given
// back. Each case spoils one precondition of an otherwise valid fixture.
TEST_F(ServiceTest, RefusalsLeaveNoOperation) {
  struct Case {
    const char* name;
    std::function<void(ServiceFixture&)> arrange;
    std::string error;
  } cases[] = {
      {"relocation", [](ServiceFixture& t) { t.gate_.refuse = true; },
       "DATA_FOLDER_BUSY: moving"},
      {"running", [](ServiceFixture& t) { t.lock_.running.insert("i1"); },
       "INSTANCE_ALREADY_RUNNING: Stop the game before modifying this "
       "instance"},
      {"slot held",
       [](ServiceFixture& t) {
         // The release function is kept in the fixture and not called, so the slot is still taken
         // when `Create` runs.
         t.held_ = t.slot_.TryAcquire("i1", "snapshot-restore").release;
       },
       "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this "
       "instance to finish"},
      {"unknown instance",
       [](ServiceFixture& t) { t.instances_.instances.clear(); },
       "INSTANCE_NOT_FOUND: Instance not found"},
      {"folder holding the data folder",
       [](ServiceFixture& t) { t.files_.unsafe.insert("/games/i1"); },
       "VALIDATION_ERROR: Unsafe snapshot path"},
      {"one byte too little",
       [](ServiceFixture& t) { t.space_.available = 14; },
       "INSUFFICIENT_DISK_SPACE: Not enough free disk space"},
      {"free space unknown", [](ServiceFixture& t) { t.space_.fail = true; },
       "FILE_PERMISSION_DENIED: Could not check available disk space"},
      {"instance unreadable",
       [](ServiceFixture& t) { t.total_error_ = true; },
       "FILE_PERMISSION_DENIED: Could not read the instance files"},
  };
  // The case name is streamed into each check because all cases share the same lines, and a
  // failure would otherwise not tell which one broke.
  for (const Case& c : cases) {
    ServiceFixture t;
    c.arrange(t);
    base::Result<operations::Operation> op = t.Build().Create(t.ctx_, "i1");
    ASSERT_FALSE(op) << c.name;
    EXPECT_EQ(TextOf(op.error()), c.error) << c.name;
    EXPECT_TRUE(t.Rows().empty()) << c.name;
    EXPECT_TRUE(t.events_.Names().empty()) << c.name;
    EXPECT_EQ(t.gate_.Active(), 0) << c.name;
  }
}

// The limit is inclusive: with no mods to leave out, the fixture's 15 bytes fit into exactly 15
// free ones, while 14 are refused above.
TEST_F(ServiceTest, ExactlyEnoughSpacePasses) {
  space_.available = 15;
  EXPECT_TRUE(Build().Create(ctx_, "i1"));
}

// Once the operation row exists, a failure has to end it as "failed" and clean up. The caller sees
// only the code with a general message; the detailed cause is kept in the row.
TEST_F(ServiceTest, FailuresAfterTheRecordExistFailIt) {
  struct Case {
    const char* name;
    std::function<void(ServiceFixture&)> arrange;
    std::string code;
    std::string message;
  } cases[] = {
      {"copy",
       [](ServiceFixture& t) {
         t.files_.copy_error =
             "instance data contains a symbolic link and cannot be "
             "snapshotted";
       },
       "FILE_PERMISSION_DENIED",
       "instance data contains a symbolic link and cannot be snapshotted"},
      {"staging", [](ServiceFixture& t) { t.storage_.fail_temp = true; },
       "FILE_PERMISSION_DENIED", "mkdir: no space left on device"},
      {"rename", [](ServiceFixture& t) { t.storage_.fail_commit = true; },
       "FILE_PERMISSION_DENIED", "rename: read-only file system"},
  };
  for (const Case& c : cases) {
    ServiceFixture t;
    c.arrange(t);
    base::Result<operations::Operation> op = t.Build().Create(t.ctx_, "i1");
    ASSERT_FALSE(op) << c.name;
    EXPECT_EQ(TextOf(op.error()), c.code + ": Could not create snapshot")
        << c.name;
    std::vector<operations::Operation> rows = t.Rows();
    // Asserted rather than expected, since the lines below index the first row.
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].status, "failed") << c.name;
    EXPECT_EQ(rows[0].error_code, c.code) << c.name;
    EXPECT_EQ(rows[0].error_message, c.message) << c.name;
    EXPECT_EQ(t.events_.Names().back(), "operation:failed") << c.name;
    // In the copy and rename cases a staging folder was already created, so an empty set proves
    // that the service discarded it.
    EXPECT_TRUE(t.storage_.staging.empty()) << c.name;
    EXPECT_TRUE(t.storage_.snapshots.empty()) << c.name;
    EXPECT_FALSE(t.slot_.IsBusy("i1")) << c.name;
  }
}

// A safety snapshot is taken on behalf of an operation that already holds the slot. It must
// therefore succeed while the slot is busy, and leave the holder's marker in place afterwards.
TEST_F(ServiceTest, SafetySnapshot) {
  std::map<std::string, std::string> context = {{"fromGameVersion", "1.19"},
                                                {"toGameVersion", "1.20.4"}};
  // The asking service holds the instance.
  mutations::Slot::ReleaseFunc held =
      slot_.TryAcquire("i1", mutations::kInstanceMutationMarker).release;
  base::Result<operations::Operation> op = Build().CreateSafety(
      ctx_, "i1", kReasonGameVersionChange, context);
  ASSERT_TRUE(op) << op.error().Text();
  const Manifest& m = storage_.snapshots.at("i1/" + op->id);
  EXPECT_EQ(m.type, "automatic");
  EXPECT_EQ(m.reason, "before_game_version_change");
  EXPECT_EQ(m.context, context);
  EXPECT_EQ(op->title_key, "operation_creating_safety_backup");
  EXPECT_EQ(slot_.BusyMarker("i1"), mutations::kInstanceMutationMarker);
  held();
}

TEST_F(ServiceTest, SafetySnapshotOffOrFailing) {
  settings_.value.automatic_safety_snapshots = false;
  // Switched off, the call still succeeds, but with an empty operation id and nothing stored.
  // Callers can tell this from a real snapshot only by the id.
  base::Result<operations::Operation> off =
      Build().CreateSafety(ctx_, "i1", kReasonModRemoval, {});
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->id.empty());
  EXPECT_TRUE(storage_.snapshots.empty());
  EXPECT_TRUE(Rows().empty());

  settings_.value.automatic_safety_snapshots = true;
  files_.copy_error = "instance data contains a symbolic link and cannot be "
                      "snapshotted";
  base::Result<operations::Operation> failed =
      service_->CreateSafety(ctx_, "i1", kReasonModRemoval, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(TextOf(failed.error()),
            "FILE_PERMISSION_DENIED: Could not create a safety backup. The "
            "instance was not modified");

  // This refusal keeps its own code and message, unlike the copy failure above, which is reworded
  // to say that the instance was not modified.
  lock_.running.insert("i1");
  failed = service_->CreateSafety(ctx_, "i1", kReasonModRemoval, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(TextOf(failed.error()),
            "INSTANCE_ALREADY_RUNNING: Stop the game before modifying this "
            "instance");

  // The instance is still marked running and the copy error is still planted, so getting the
  // settings error shows that it takes precedence over both.
  settings_.fail = true;
  failed = service_->CreateSafety(ctx_, "i1", kReasonModRemoval, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(TextOf(failed.error()), "database is locked");
}

// With a retention of 3, five stored automatic snapshots and the new one make six: the new one,
// auto5 and auto4 stay, auto1 to auto3 go. Manual snapshots are neither counted nor removed, even
// "manual-old", the oldest of all.
TEST_F(ServiceTest, RetentionKeepsTheNewestAutomaticSnapshots) {
  for (bool oldest_protected : {false, true}) {
    ServiceFixture t;
    for (int i = 1; i <= 5; ++i) {
      t.storage_.Add(Stored("auto" + std::to_string(i), "automatic", i));
    }
    t.storage_.Add(Stored("manual-old", "manual", 0));
    t.storage_.Add(Stored("manual-new", "manual", 9));
    if (oldest_protected) t.last_known_good_.references["i1"] = "auto1";
    t.settings_.value.automatic_snapshot_retention = 3;
    base::Result<operations::Operation> op =
        t.Build().CreateSafety(t.ctx_, "i1", kReasonModUpdate, {});
    ASSERT_TRUE(op) << op.error().Text();
    std::set<std::string> left;
    for (const auto& [folder, m] : t.storage_.snapshots) left.insert(m.id);
    std::set<std::string> expected = {op->id, "auto5", "auto4", "manual-old",
                                      "manual-new"};
    // The protected snapshot stays in addition to the three newest, so four automatic ones remain.
    if (oldest_protected) expected.insert("auto1");
    EXPECT_EQ(left, expected) << oldest_protected;
  }
}

TEST_F(ServiceTest, Delete) {
  storage_.Add(Stored("s1", "manual", 1));
  last_known_good_.references["i1"] = "s1";
  lock_.running.insert("i1");  // a running game does not prevent it
  Service& service = Build();
  // Any holder of the slot blocks deletion, whatever its marker.
  mutations::Slot::ReleaseFunc held =
      slot_.TryAcquire("i1", "snapshot-reservation").release;
  base::Status busy = service.Delete(ctx_, "i1", "s1");
  ASSERT_FALSE(busy);
  EXPECT_EQ(TextOf(busy.error()),
            "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this "
            "instance to finish");
  held();

  ASSERT_TRUE(service.Delete(ctx_, "i1", "s1"));
  EXPECT_TRUE(storage_.snapshots.empty());
  // Deleting the referenced snapshot must also clear the reference, or it would go on naming a
  // snapshot that is gone.
  EXPECT_EQ(last_known_good_.references["i1"], "");
  base::Status again = service.Delete(ctx_, "i1", "s1");
  ASSERT_FALSE(again);
  EXPECT_EQ(TextOf(again.error()), "SNAPSHOT_NOT_FOUND: Snapshot not found");
  EXPECT_EQ(TextOf(service.Delete(ctx_, "nope", "s1").error()),
            "INSTANCE_NOT_FOUND: Instance not found");
  // Counts for the failed calls as well as the successful one: each has to give the gate back.
  EXPECT_EQ(gate_.Active(), 0);
}

// A mod of unknown source cannot be fetched again, so its file must be inside the snapshot.
// "local" and "copied" differ only in whether x.zip was planted.
TEST_F(ServiceTest, IsRestorable) {
  Manifest format1 = Stored("old", "manual", 1);
  format1.format_version = 1;
  storage_.Add(format1);
  Manifest local = Stored("local", "manual", 2);
  local.mods = {Mod{.source = "unknown", .identifier = "x",
                    .file_name = "x.zip", .enabled = true}};
  storage_.Add(local);
  Manifest copied = local;
  copied.id = "copied";
  storage_.Add(copied);
  storage_.data_files.insert("i1/copied/data/Mods/x.zip");
  Manifest foreign = Stored("foreign", "manual", 3);
  foreign.instance_id = "i2";
  // Written to the map directly, because `Add` would file it under "i2/". The manifest then names
  // another instance than its folder does.
  storage_.snapshots["i1/foreign"] = foreign;
  Service& service = Build();
  EXPECT_TRUE(service.IsRestorable(ctx_, "i1", "old"));
  EXPECT_FALSE(service.IsRestorable(ctx_, "i1", "local"));
  EXPECT_TRUE(service.IsRestorable(ctx_, "i1", "copied"));
  EXPECT_FALSE(service.IsRestorable(ctx_, "i1", "foreign"));
  EXPECT_FALSE(service.IsRestorable(ctx_, "i1", "absent"));
}

// Falls back to the id when the version is unknown or its name is only blanks.
TEST_F(ServiceTest, GameVersionName) {
  versions_.names["blank"] = "  ";
  Service& service = Build();
  EXPECT_EQ(service.GameVersionName(ctx_, "v1"), "1.20.4");
  EXPECT_EQ(service.GameVersionName(ctx_, "blank"), "blank");
  EXPECT_EQ(service.GameVersionName(ctx_, "1.18.0"), "1.18.0");
}

}  // namespace
}  // namespace kestrune::snapshots
