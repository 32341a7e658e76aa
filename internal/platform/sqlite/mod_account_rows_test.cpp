#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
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

class AccountRowsTest : public sqlitetest::StoreTest {
 protected:
  std::vector<std::string> DefaultIds() {
    std::vector<std::string> ids;
    auto list = accounts_->ListAccounts(ctx_);
    EXPECT_TRUE(list);
    if (!list) return ids;
    for (const auto& account : *list) {
      if (account.is_default) ids.push_back(account.id);
    }
    return ids;
  }
};

TEST_F(AccountRowsTest, SecretsNeverReachTheDatabase) {
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, sqlitetest::Account("a", "Alice")));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM accounts WHERE "
                     "instr(id || username || display_name || email "
                     "|| uid || status, 'secret') > 0"),
            0);
  auto read = accounts_->GetAccount(ctx_, "a");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->session_key.empty());
  EXPECT_TRUE(read->session_signature.empty());
  EXPECT_EQ(read->uid, "uid-a");
  EXPECT_FALSE(read->last_validated_at);
  EXPECT_EQ(accounts_->GetAccount(ctx_, "x").error().Text(),
            "ACCOUNT_NOT_FOUND: Account not found");
}

TEST_F(AccountRowsTest, ResaveKeepsCreationTime) {
  accounts::Account account = sqlitetest::Account("a", "Alice");
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, account));
  account.created_at = At(1h);
  account.updated_at = At(2h);
  account.last_validated_at = At(3h);
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, account));
  auto read = accounts_->GetAccount(ctx_, "a");
  EXPECT_EQ(read->created_at, At());
  EXPECT_EQ(read->updated_at, At(2h));
  EXPECT_EQ(read->last_validated_at, At(3h));
}

TEST_F(AccountRowsTest, DefaultAccountTransactions) {
  accounts::Account zed = sqlitetest::Account("z", "Zed");
  zed.is_default = true;
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, zed));
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, sqlitetest::Account("a", "Alice")));
  // The default comes first whatever its name.
  EXPECT_EQ(accounts_->ListAccounts(ctx_)->front().id, "z");

  auto unknown = accounts_->SetDefaultAccount(ctx_, "nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(errs::CodeOf(unknown.error()), errs::kAccountNotFound);
  EXPECT_EQ(DefaultIds(), std::vector<std::string>{"z"});

  ASSERT_TRUE(accounts_->SetDefaultAccount(ctx_, "a"));
  EXPECT_EQ(DefaultIds(), std::vector<std::string>{"a"});

  ASSERT_TRUE(accounts_->SaveAccountAndSelect(
      ctx_, sqlitetest::Account("n", "New"), true));
  EXPECT_EQ(DefaultIds(), std::vector<std::string>{"n"});

  accounts::Account flagged = sqlitetest::Account("f", "Flagged");
  flagged.is_default = true;
  ASSERT_TRUE(accounts_->SaveAccountAndSelect(ctx_, flagged, false));
  EXPECT_EQ(DefaultIds(), (std::vector<std::string>{"f", "n"}));
}

TEST_F(AccountRowsTest, DeletingTheDefaultClearsItEverywhere) {
  accounts::Account account = sqlitetest::Account("a", "Alice");
  account.is_default = true;
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, account));
  ASSERT_TRUE(
      versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
  instances::Instance instance = sqlitetest::Instance("i", DataRoot());
  instance.default_account_id = "a";
  ASSERT_TRUE(instances_->SaveInstance(ctx_, instance));
  sessions::PlaySession session = sqlitetest::Session("s", "i");
  session.account_id = "a";
  ASSERT_TRUE(sessions_->SaveSession(ctx_, session));

  ASSERT_TRUE(accounts_->DeleteAccount(ctx_, "a"));
  EXPECT_TRUE(DefaultIds().empty());
  EXPECT_FALSE(instances_->GetInstance(ctx_, "i")->default_account_id);
  EXPECT_FALSE(sessions_->ListSessions(ctx_, "", 5)->front().account_id);
  EXPECT_EQ(errs::CodeOf(accounts_->DeleteAccount(ctx_, "a").error()),
            errs::kAccountNotFound);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
