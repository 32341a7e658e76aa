// The stored installed-mod rows and favourite mods.
#include "internal/platform/sqlite/mod_rows.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/mods/repository_testing.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;

class ModRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
    for (const char* id : {"a", "b"}) {
      ASSERT_TRUE(
          instances_->SaveInstance(ctx_, sqlitetest::Instance(id, DataRoot())));
    }
  }

  std::string StoredPolicy(const std::string& id) {
    return mods_->GetMod(ctx_, id)->update_policy;
  }
};

TEST_F(ModRowsTest, UpdatePolicyIsMappedOnWriteAndRead) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"ignore", "pinned"},
      {"pinned", "pinned"},
      {"compatible_only", "compatible_only"},
      {"automatic", "automatic"},
      {"Pinned", "automatic"},
      {"", "automatic"},
  };
  for (const Case& c : cases) {
    mods::InstalledMod mod = sqlitetest::Mod("m", "a", "Mod", DataRoot());
    mod.update_policy = c.given;
    ASSERT_TRUE(mods_->SaveMod(ctx_, mod));
    EXPECT_EQ(RawCount(db_path_,
                       std::string("SELECT COUNT(*) FROM installed_mods WHERE "
                                   "update_policy = '") +
                           c.stored + "'"),
              1)
        << c.given;
    EXPECT_EQ(StoredPolicy("m"), c.stored) << c.given;
  }
  // Rows an older version wrote with "ignore" read as pinned.
  RawExec(db_path_, "UPDATE installed_mods SET update_policy = 'ignore'");
  EXPECT_EQ(StoredPolicy("m"), "pinned");
}

TEST_F(ModRowsTest, SaveKeepsInstanceAndInstallationTime) {
  mods::InstalledMod mod = sqlitetest::Mod("m", "a", "Mod", DataRoot());
  ASSERT_TRUE(mods_->SaveMod(ctx_, mod));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM installed_mods WHERE "
                     "file_path = 'instances/a/Mods/Mod.zip'"),
            1);
  mod.instance_id = "b";
  mod.installed_at = At(1h);
  mod.updated_at = At(2h);
  mod.version = "2.0.0";
  ASSERT_TRUE(mods_->SaveMod(ctx_, mod));
  auto read = mods_->GetMod(ctx_, "m");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->instance_id, "a");
  EXPECT_EQ(read->installed_at, At());
  EXPECT_EQ(read->updated_at, At(2h));
  EXPECT_EQ(read->version, "2.0.0");
  EXPECT_EQ(read->file_path, DataRoot() + "/instances/a/Mods/Mod.zip");
}

TEST_F(ModRowsTest, ListOrderAndNotFound) {
  EXPECT_TRUE(mods_->ListMods(ctx_, "a")->empty());
  for (const char* name : {"beta", "Zeta", "alpha"}) {
    ASSERT_TRUE(mods_->SaveMod(ctx_, sqlitetest::Mod(std::string("id-") + name,
                                                     "a", name, DataRoot())));
  }
  auto list = mods_->ListMods(ctx_, "a");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& mod : *list) names.push_back(mod.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "beta"}));

  EXPECT_EQ(mods_->GetMod(ctx_, "nope").error().Text(),
            "MOD_NOT_FOUND: Mod not found");
  ASSERT_TRUE(mods_->DeleteMod(ctx_, "id-beta"));
  EXPECT_EQ(errs::CodeOf(mods_->DeleteMod(ctx_, "id-beta").error()),
            errs::kModNotFound);
}

TEST_F(ModRowsTest, CountsPerInstanceTellEnabledFromAll) {
  EXPECT_TRUE(mods_->CountModsByInstance(ctx_)->empty());
  struct Row {
    const char* id;
    const char* instance;
    bool enabled;
  } rows[] = {{"1", "a", true}, {"2", "a", false}, {"3", "a", true},
              {"4", "b", false}};
  for (const Row& r : rows) {
    mods::InstalledMod mod = sqlitetest::Mod(r.id, r.instance, r.id, DataRoot());
    mod.enabled = r.enabled;
    ASSERT_TRUE(mods_->SaveMod(ctx_, mod));
  }
  // A value other than 1 is not enabled, as the record reader has it.
  RawExec(db_path_, "UPDATE installed_mods SET enabled = 2 WHERE id = '3'");
  auto counts = mods_->CountModsByInstance(ctx_);
  ASSERT_TRUE(counts) << counts.error().Text();
  using Counts = mods::InstalledModCounts;
  EXPECT_EQ(*counts, (std::map<std::string, Counts>{
                         {"a", Counts{.total = 3, .enabled = 1}},
                         {"b", Counts{.total = 1, .enabled = 0}}}));
}

TEST_F(ModRowsTest, Favorites) {
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "b-mod", true));
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "b-mod", true));
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "a-mod", true));
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "never-there", false));
  EXPECT_EQ(mods_->ListFavoriteModIds(ctx_),
            (std::vector<std::string>{"a-mod", "b-mod"}));
  ASSERT_TRUE(mods_->SetModFavorite(ctx_, "a-mod", false));
  EXPECT_EQ(mods_->ListFavoriteModIds(ctx_),
            (std::vector<std::string>{"b-mod"}));
}

// Every repository gets a database of its own, with the instances its mods
// belong to.
struct ModRowsFactory
    : sqlitetest::RowsFactory<mods::Repository, ModRows,
                              sqlitetest::Refers::kInstances> {
  std::string DataRoot() const { return db.DataRoot(); }
};

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::mods {
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ModRepositoryContract,
                               platform::sqlite::ModRowsFactory);
}  // namespace kestrune::mods
