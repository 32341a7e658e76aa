// The stored last known good records: the repository contract, and what
// only the database holds (the stored texts, the instance that must exist).
#include "internal/platform/sqlite/recovery_rows.hpp"

#include <gtest/gtest.h>

#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/recovery/repository_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using RecoveryRowsFactory =
    sqlitetest::RowsFactory<recovery::Repository, RecoveryRows,
                            sqlitetest::Refers::kInstances>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::recovery {
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, LastKnownGoodRepositoryContract,
                               platform::sqlite::RecoveryRowsFactory);
}  // namespace kestrune::recovery

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;

class RecoveryRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
    ASSERT_TRUE(
        instances_->SaveInstance(ctx_, sqlitetest::Instance("i", DataRoot())));
  }
};

TEST_F(RecoveryRowsTest, StoredTexts) {
  recovery::LastKnownGood record = sqlitetest::LastKnownGood("i", At(250ms));
  snapshots::Mod catalog;
  catalog.source = "catalog";
  catalog.mod_id = "m";
  catalog.version = "1.0";
  catalog.enabled = true;
  snapshots::Mod local;
  local.source = "local";
  local.file_name = "x.zip";
  record.mods = {catalog, local};
  ASSERT_TRUE(recovery_->SaveLastKnownGood(ctx_, record));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM last_known_good WHERE "
                     "snapshot_id IS NULL"),
            1);
  EXPECT_EQ(
      RawCount(db_path_,
               "SELECT COUNT(*) FROM last_known_good WHERE mods = "
               "'[{\"source\":\"catalog\",\"modId\":\"m\",\"version\":\"1.0\","
               "\"enabled\":true},{\"source\":\"local\",\"fileName\":\"x.zip\","
               "\"enabled\":false}]'"),
      1);
}

TEST_F(RecoveryRowsTest, ARecordBelongsToAStoredInstance) {
  recovery::LastKnownGood record = sqlitetest::LastKnownGood("gone");
  EXPECT_EQ(DatabaseCode(recovery_->SaveLastKnownGood(ctx_, record).error()),
            SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_FALSE(recovery_->GetLastKnownGood(ctx_, "gone"));
}

}  // namespace
}  // namespace kestrune::platform::sqlite
