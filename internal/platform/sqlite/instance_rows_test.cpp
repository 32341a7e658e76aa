// The stored instance rows: the repository contract, and what only the
// database does (relative paths, texts written elsewhere, cascades, foreign
// keys).
#include "internal/platform/sqlite/instance_rows.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/instances/repository_testing.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

// Every store gets a database of its own, with the game version its
// instances refer to.
using InstanceRowsFactory =
    sqlitetest::RowsFactory<InstanceRows, InstanceRows,
                            sqlitetest::Refers::kVersion>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::instances {
// The shared contract runs here against the real database. The instantiation has to stand in the
// namespace that declares the suite, which is why the file switches to instances and back.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, InstanceRepositoryContract,
                               platform::sqlite::InstanceRowsFactory);
}  // namespace kestrune::instances

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;

// Gives each test a store that already holds game version "v1", and a shortcut for saving a plain
// instance.
class InstanceRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The game version of an instance is a required foreign key, so without this row the saves in
    // the tests would be refused.
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
  }

  instances::Instance Saved(const std::string& id) {
    instances::Instance instance = sqlitetest::Instance(id, DataRoot());
    auto saved = instances_->SaveInstance(ctx_, instance);
    // A fatal gtest assertion can only be used in a function returning void; this one returns the
    // instance, so it records the failure and goes on.
    EXPECT_TRUE(saved) << saved.error().Text();
    return instance;
  }
};

TEST_F(InstanceRowsTest, RoundTripStoresPathsRelative) {
  instances::Instance instance = sqlitetest::Instance("a", DataRoot());
  instance.cover_path = DataRoot() + "/covers/a.png";
  // The base time of the helper is 03:04:05, so 1500 ms more is stored as 03:04:06.5Z, with no
  // trailing zeros in the fraction.
  instance.last_played_at = At(1500ms);
  instance.game_client = "";
  ASSERT_TRUE(instances_->SaveInstance(ctx_, instance));

  // The raw query goes around the repository. A read through GetInstance would resolve the paths
  // again and hide how they are stored.
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM instances WHERE directory = "
                     "'instances/a' AND cover_path = 'covers/a.png' AND "
                     "game_client = 'vanilla' AND last_played_at = "
                     "'2026-01-02T03:04:06.5Z'"),
            1);
  auto read = instances_->GetInstance(ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->directory, instance.directory);
  EXPECT_EQ(read->cover_path, instance.cover_path);
}

TEST_F(InstanceRowsTest, StoredGameClientsWrittenElsewhere) {
  Saved("b");
  Saved("c");
  // RawExec writes past SaveInstance, which would have stored 'vanilla' in place of the empty
  // text.
  RawExec(db_path_, "UPDATE instances SET game_client = '' WHERE id = 'b'");
  auto b = instances_->GetInstance(ctx_, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->game_client, "vanilla");

  RawExec(db_path_, "UPDATE instances SET game_client = 'other' WHERE id='c'");
  // Row b is readable, yet the list fails because of c: a bad row is reported, not skipped.
  auto list = instances_->ListInstances(ctx_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(),
            "VALIDATION_ERROR: Stored instance has an invalid game client");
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
  // The trigger inserts 'a' into pin_audit while the table missing has no such id. The UPDATE
  // itself runs and can return its row, so only the commit can reveal the failure.
  auto pinned = instances_->SetInstancePinned(ctx_, "a", true);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(DatabaseCode(pinned.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
  // Reading the row again shows that the failed commit was rolled back.
  EXPECT_FALSE(instances_->GetInstance(ctx_, "a")->is_pinned);
}

TEST_F(InstanceRowsTest, UnreadableJsonColumnsReadAsEmpty) {
  Saved("a");
  // The first text is not JSON at all; the second is valid JSON but not an object. Neither may
  // keep the instance from loading.
  RawExec(db_path_,
          "UPDATE instances SET launch_arguments = 'not json', "
          "environment_variables = 'null'");
  auto read = instances_->GetInstance(ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_TRUE(read->launch_arguments.empty());
  EXPECT_TRUE(read->environment_variables.empty());
}

TEST_F(InstanceRowsTest, DeletingAnInstanceCascades) {
  Saved("a");
  ASSERT_TRUE(
      mods_->SaveMod(ctx_, sqlitetest::Mod("m", "a", "Mod", DataRoot())));
  ASSERT_TRUE(sessions_->SaveSession(ctx_, sqlitetest::Session("s", "a")));
  ASSERT_TRUE(
      recovery_->SaveLastKnownGood(ctx_, sqlitetest::LastKnownGood("a")));
  ASSERT_TRUE(servers_->SaveFavoriteServer(ctx_, sqlitetest::Server("f", "a")));
  // Favorite mods are kept by mod id in a table with no link to instances, so this entry has to
  // outlive the instance.
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "modid", true));

  ASSERT_TRUE(instances_->DeleteInstance(ctx_, "a"));
  EXPECT_TRUE(mods_->ListMods(ctx_, "a")->empty());
  EXPECT_TRUE(sessions_->ListSessions(ctx_, "a", 10)->empty());
  EXPECT_TRUE(base::Is(recovery_->GetLastKnownGood(ctx_, "a").error(),
                       recovery::kErrLastKnownGoodNotFound));
  auto server = servers_->GetFavoriteServer(ctx_, "f");
  ASSERT_TRUE(server);
  // The foreign key of favorite servers is ON DELETE SET NULL, so the server stays and only its
  // instance link is cleared.
  EXPECT_FALSE(server->instance_id);
  EXPECT_EQ(mods_->ListFavoriteModIds(ctx_)->size(), 1u);

  // The second delete matches no row, which must be reported and not pass as done.
  auto again = instances_->DeleteInstance(ctx_, "a");
  ASSERT_FALSE(again);
  EXPECT_EQ(errs::CodeOf(again.error()), errs::kInstanceNotFound);
}

TEST_F(InstanceRowsTest, MissingVersionOrAccountIsRefusedByForeignKeys) {
  instances::Instance instance =
      sqlitetest::Instance("a", DataRoot(), "v-gone");
  auto no_version = instances_->SaveInstance(ctx_, instance);
  ASSERT_FALSE(no_version);
  // SaveInstance translates only unique violations, so the foreign key code must come through
  // unchanged.
  EXPECT_EQ(DatabaseCode(no_version.error()), SQLITE_CONSTRAINT_FOREIGNKEY);

  // With the version put right, the account is the only missing reference left, so the second
  // refusal can only come from it.
  instance.game_version_id = "v1";
  instance.default_account_id = "acct-gone";
  auto no_account = instances_->SaveInstance(ctx_, instance);
  ASSERT_FALSE(no_account);
  EXPECT_EQ(DatabaseCode(no_account.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
