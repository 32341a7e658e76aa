// The stored game version rows: the repository contract, and what only the
// database does (relative paths, references from instances).
#include "internal/platform/sqlite/version_rows.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/versions/repository_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using VersionRowsFactory =
    sqlitetest::RowsFactory<versions::Repository, VersionRows>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::versions {
// Runs the shared repository contract against the SQLite rows. It stands in kestrune::versions
// because the macro refers to names that the suite's registration generated in that namespace.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, VersionRepositoryContract,
                               platform::sqlite::VersionRowsFactory);
}  // namespace kestrune::versions

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;

class VersionRowsTest : public sqlitetest::StoreTest {
 protected:
  // The base set-up has to come first, as the save needs its open store. Each test then starts
  // with v1 stored, its paths under the data folder.
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
  }
};

TEST_F(VersionRowsTest, PathsInsideTheDataFolderAreStoredRelative) {
  versions::GameVersion outside = sqlitetest::Version("v2", DataRoot());
  outside.installation_dir = "/games/vs";
  // Half a second gives a timestamp with a fraction, which the text ordering must still place
  // after v1's.
  outside.installed_at = At(500ms);
  outside.verified_at = At(1s);
  ASSERT_TRUE(versions_->SaveVersion(ctx_, outside));
  // RawCount opens the file itself, so it sees the text as stored, before any path is resolved. A
  // folder outside the data root keeps its absolute form.
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM game_versions WHERE "
                     "installation_dir = '/games/vs'"),
            1);
  // Only v1 matches this path. The data root has been cut off, leaving the part that starts at
  // versions/.
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM game_versions WHERE "
                     "executable_path = 'versions/v1/Vintagestory'"),
            1);
  auto list = versions_->ListVersions(ctx_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "v2");
  EXPECT_EQ((*list)[0].verified_at, At(1s));
  // Read back through the store, the relative text is joined to the data root again.
  EXPECT_EQ((*list)[1].executable_path,
            DataRoot() + "/versions/v1/Vintagestory");
}

TEST_F(VersionRowsTest, ReferenceAndDelete) {
  EXPECT_EQ(versions_->VersionReference(ctx_, "v1"), std::nullopt);
  // The newer instance is saved first, so insertion order alone would give "Instance b"; the
  // expected "Instance a" needs the ordering by created_at, 1.5 s before 2 s.
  instances::Instance newer = sqlitetest::Instance("b", DataRoot());
  newer.created_at = At(2s);
  ASSERT_TRUE(instances_->SaveInstance(ctx_, newer));
  instances::Instance older = sqlitetest::Instance("a", DataRoot());
  older.created_at = At(1500ms);
  ASSERT_TRUE(instances_->SaveInstance(ctx_, older));
  EXPECT_EQ(versions_->VersionReference(ctx_, "v1"), "Instance a");

  // With two instances still pointing at v1, the database itself refuses the delete. Both must go
  // before the delete succeeds.
  auto in_use = versions_->DeleteVersion(ctx_, "v1");
  ASSERT_FALSE(in_use);
  EXPECT_EQ(DatabaseCode(in_use.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
  ASSERT_TRUE(instances_->DeleteInstance(ctx_, "a"));
  ASSERT_TRUE(instances_->DeleteInstance(ctx_, "b"));
  ASSERT_TRUE(versions_->DeleteVersion(ctx_, "v1"));
  // The row is already gone, so a repeated delete changes nothing and reports not found.
  EXPECT_EQ(errs::CodeOf(versions_->DeleteVersion(ctx_, "v1").error()),
            errs::kGameVersionNotFound);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
