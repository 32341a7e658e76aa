#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;

class InstanceRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
  }

  instances::Instance Saved(const std::string& id) {
    instances::Instance instance = sqlitetest::Instance(id, DataRoot());
    auto saved = instances_->SaveInstance(ctx_, instance);
    EXPECT_TRUE(saved) << saved.error().Text();
    return instance;
  }
};

TEST_F(InstanceRowsTest, RoundTripStoresPathsRelative) {
  instances::Instance instance = sqlitetest::Instance("a", DataRoot());
  instance.cover_path = DataRoot() + "/covers/a.png";
  instance.last_played_at = At(1500ms);
  instance.game_client = "";
  ASSERT_TRUE(instances_->SaveInstance(ctx_, instance));

  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM instances WHERE directory = "
                     "'instances/a' AND cover_path = 'covers/a.png' AND "
                     "game_client = 'vanilla' AND last_played_at = "
                     "'2026-01-02T03:04:06.5Z'"),
            1);
  auto read = instances_->GetInstance(ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  instance.game_client = "vanilla";
  EXPECT_EQ(read->directory, instance.directory);
  EXPECT_EQ(read->cover_path, instance.cover_path);
  EXPECT_EQ(read->launch_arguments, instance.launch_arguments);
  EXPECT_EQ(read->environment_variables, instance.environment_variables);
  EXPECT_EQ(read->last_played_at, instance.last_played_at);
  EXPECT_EQ(read->game_client, "vanilla");
  EXPECT_FALSE(read->default_account_id);

  auto missing = instances_->GetInstance(ctx_, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "INSTANCE_NOT_FOUND: Instance not found");
}

TEST_F(InstanceRowsTest, GameClientRule) {
  instances::Instance instance = sqlitetest::Instance("a", DataRoot());
  instance.game_client = "Vanilla";
  auto refused = instances_->SaveInstance(ctx_, instance);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "VALIDATION_ERROR: Game client must be Vanilla or Optimum");
  EXPECT_EQ(RawCount(db_path_, "SELECT COUNT(*) FROM instances"), 0);

  Saved("b");
  Saved("c");
  RawExec(db_path_, "UPDATE instances SET game_client = '' WHERE id = 'b'");
  auto b = instances_->GetInstance(ctx_, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->game_client, "vanilla");

  RawExec(db_path_, "UPDATE instances SET game_client = 'other' WHERE id='c'");
  auto list = instances_->ListInstances(ctx_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(),
            "VALIDATION_ERROR: Stored instance has an invalid game client");
}

TEST_F(InstanceRowsTest, PinnedStateChangesOnlyThroughSetInstancePinned) {
  instances::Instance instance = Saved("a");
  instance.is_pinned = true;
  instance.name = "Renamed";
  instance.updated_at = At(10s);
  instance.created_at = At(99s);
  ASSERT_TRUE(instances_->SaveInstance(ctx_, instance));
  auto read = instances_->GetInstance(ctx_, "a");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_pinned);
  EXPECT_EQ(read->name, "Renamed");
  EXPECT_EQ(read->created_at, At());

  auto pinned = instances_->SetInstancePinned(ctx_, "a", true);
  ASSERT_TRUE(pinned) << pinned.error().Text();
  EXPECT_TRUE(pinned->is_pinned);
  EXPECT_EQ(pinned->updated_at, At(10s));
  EXPECT_EQ(pinned->directory, instance.directory);

  // A new instance is stored with the pin state it carries.
  instances::Instance fresh = sqlitetest::Instance("b", DataRoot());
  fresh.is_pinned = true;
  ASSERT_TRUE(instances_->SaveInstance(ctx_, fresh));
  EXPECT_TRUE(instances_->GetInstance(ctx_, "b")->is_pinned);

  auto missing = instances_->SetInstancePinned(ctx_, "nope", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(errs::CodeOf(missing.error()), errs::kInstanceNotFound);
}

TEST_F(InstanceRowsTest, PinFailingAtCommitIsReportedAndNotApplied) {
  Saved("a");
  // A deferred foreign key is checked only when the statement commits: the
  // pin change must fail there, not read as done.
  sqlitetest::RawExec(
      db_path_,
      "CREATE TABLE pin_audit (instance_id TEXT REFERENCES missing(id) "
      "DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TABLE missing (id TEXT PRIMARY KEY);"
      "CREATE TRIGGER pin_audit_row AFTER UPDATE OF is_pinned ON instances "
      "BEGIN INSERT INTO pin_audit VALUES (NEW.id); END;");
  auto pinned = instances_->SetInstancePinned(ctx_, "a", true);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(DatabaseCode(pinned.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_FALSE(instances_->GetInstance(ctx_, "a")->is_pinned);
}

TEST_F(InstanceRowsTest, DirectoryConflicts) {
  instances::Instance first = Saved("a");
  instances::Instance second = sqlitetest::Instance("b", DataRoot());
  second.directory = first.directory;
  auto conflict = instances_->SaveInstance(ctx_, second);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().Text(),
            "INSTANCE_DIRECTORY_CONFLICT: The directory is already used by "
            "another instance");

  EXPECT_EQ(instances_->IsDirectoryUsed(ctx_, first.directory, "b"), true);
  EXPECT_EQ(instances_->IsDirectoryUsed(ctx_, first.directory, "a"), false);
  EXPECT_EQ(instances_->IsDirectoryUsed(ctx_, DataRoot() + "/instances/x", "b"),
            false);
}

TEST_F(InstanceRowsTest, UnreadableJsonColumnsReadAsEmpty) {
  Saved("a");
  RawExec(db_path_,
          "UPDATE instances SET launch_arguments = 'not json', "
          "environment_variables = 'null'");
  auto read = instances_->GetInstance(ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_TRUE(read->launch_arguments.empty());
  EXPECT_TRUE(read->environment_variables.empty());
}

TEST_F(InstanceRowsTest, ListOrdersByLastPlayedElseCreatedTime) {
  struct Row {
    const char* id;
    std::chrono::nanoseconds created;
    std::optional<std::chrono::nanoseconds> played;
  } rows[] = {
      {"old-never-played", 0s, std::nullopt},
      {"played-at-5", 0s, 5s},
      // A fraction makes the text longer: "...:10Z" sorts after
      // "...:10.5Z" as text, but 10.5 s is the later time.
      {"played-at-10.5", 0s, 10500ms},
      {"created-at-10", 10s, std::nullopt},
      {"played-at-10.25", 0s, 10250ms},
  };
  for (const Row& row : rows) {
    instances::Instance instance = sqlitetest::Instance(row.id, DataRoot());
    instance.created_at = At(row.created);
    if (row.played) instance.last_played_at = At(*row.played);
    ASSERT_TRUE(instances_->SaveInstance(ctx_, instance));
  }
  auto list = instances_->ListInstances(ctx_);
  ASSERT_TRUE(list) << list.error().Text();
  std::vector<std::string> ids;
  for (const auto& instance : *list) ids.push_back(instance.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"played-at-10.5", "played-at-10.25",
                                           "created-at-10", "played-at-5",
                                           "old-never-played"}));
}

TEST_F(InstanceRowsTest, DeletingAnInstanceCascades) {
  Saved("a");
  ASSERT_TRUE(
      mods_->SaveMod(ctx_, sqlitetest::Mod("m", "a", "Mod", DataRoot())));
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("s", "a")));
  ASSERT_TRUE(
      recovery_->SaveLastKnownGood(ctx_, sqlitetest::LastKnownGood("a")));
  ASSERT_TRUE(servers_->SaveFavoriteServer(ctx_, sqlitetest::Server("f", "a")));
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "modid", true));

  ASSERT_TRUE(instances_->DeleteInstance(ctx_, "a"));
  EXPECT_TRUE(mods_->ListMods(ctx_, "a")->empty());
  EXPECT_TRUE(sessions_->ListSessions(ctx_, "a", 10)->empty());
  EXPECT_TRUE(base::Is(recovery_->GetLastKnownGood(ctx_, "a").error(),
                       recovery::kErrLastKnownGoodNotFound));
  auto server = servers_->GetFavoriteServer(ctx_, "f");
  ASSERT_TRUE(server);
  EXPECT_FALSE(server->instance_id);
  EXPECT_EQ(mods_->ListFavoriteModIds(ctx_)->size(), 1u);

  auto again = instances_->DeleteInstance(ctx_, "a");
  ASSERT_FALSE(again);
  EXPECT_EQ(errs::CodeOf(again.error()), errs::kInstanceNotFound);
}

TEST_F(InstanceRowsTest, MissingVersionOrAccountIsRefusedByForeignKeys) {
  instances::Instance instance =
      sqlitetest::Instance("a", DataRoot(), "v-gone");
  auto no_version = instances_->SaveInstance(ctx_, instance);
  ASSERT_FALSE(no_version);
  EXPECT_EQ(DatabaseCode(no_version.error()), SQLITE_CONSTRAINT_FOREIGNKEY);

  instance.game_version_id = "v1";
  instance.default_account_id = "acct-gone";
  auto no_account = instances_->SaveInstance(ctx_, instance);
  ASSERT_FALSE(no_account);
  EXPECT_EQ(DatabaseCode(no_account.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
}

TEST_F(InstanceRowsTest, VersionRepository) {
  auto twice =
      versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot()));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Text(),
            "GAME_VERSION_ALREADY_INSTALLED: This game version is already "
            "installed");

  versions::GameVersion outside = sqlitetest::Version("v2", DataRoot());
  outside.installation_dir = "/games/vs";
  outside.installed_at = At(500ms);
  outside.verified_at = At(1s);
  ASSERT_TRUE(versions_->SaveVersion(ctx_, outside));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM game_versions WHERE "
                     "installation_dir = '/games/vs'"),
            1);
  auto list = versions_->ListVersions(ctx_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "v2");
  EXPECT_EQ((*list)[0].verified_at, At(1s));
  EXPECT_EQ((*list)[1].executable_path,
            DataRoot() + "/versions/v1/Vintagestory");

  auto unknown =
      versions_->UpdateVersion(ctx_, sqlitetest::Version("v9", DataRoot()));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(),
            "GAME_VERSION_NOT_FOUND: Game version not found");
  outside.status = "broken";
  ASSERT_TRUE(versions_->UpdateVersion(ctx_, outside));
  EXPECT_EQ(versions_->GetVersion(ctx_, "v2")->status, "broken");
}

TEST_F(InstanceRowsTest, VersionReferenceAndDelete) {
  EXPECT_EQ(versions_->VersionReference(ctx_, "v1"), std::nullopt);
  instances::Instance newer = sqlitetest::Instance("b", DataRoot());
  newer.created_at = At(2s);
  ASSERT_TRUE(instances_->SaveInstance(ctx_, newer));
  instances::Instance older = sqlitetest::Instance("a", DataRoot());
  older.created_at = At(1500ms);
  ASSERT_TRUE(instances_->SaveInstance(ctx_, older));
  EXPECT_EQ(versions_->VersionReference(ctx_, "v1"), "Instance a");

  auto in_use = versions_->DeleteVersion(ctx_, "v1");
  ASSERT_FALSE(in_use);
  EXPECT_EQ(DatabaseCode(in_use.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
  ASSERT_TRUE(instances_->DeleteInstance(ctx_, "a"));
  ASSERT_TRUE(instances_->DeleteInstance(ctx_, "b"));
  ASSERT_TRUE(versions_->DeleteVersion(ctx_, "v1"));
  EXPECT_EQ(errs::CodeOf(versions_->DeleteVersion(ctx_, "v1").error()),
            errs::kGameVersionNotFound);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
