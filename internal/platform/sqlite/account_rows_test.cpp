// The stored account rows: the repository contract, and what only the
// database does (no secret in any column, references cleared on deletion).
#include "internal/platform/sqlite/account_rows.hpp"

#include <gtest/gtest.h>

#include "internal/accounts/repository_testing.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using AccountRowsFactory =
    sqlitetest::RowsFactory<accounts::Repository, AccountRows>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::accounts {
// Checks the account rows in two layers. The shared repository contract runs against AccountRows
// through the factory, and the fixture tests below then cover effects that show only in the
// database itself, using raw counts and the neighbouring stores.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, AccountRepositoryContract,
                               platform::sqlite::AccountRowsFactory);
}  // namespace kestrune::accounts

namespace kestrune::platform::sqlite {
namespace {

using sqlitetest::RawCount;

class AccountRowsTest : public sqlitetest::StoreTest {
 protected:
  // A failed listing also returns an empty vector, so EXPECT_TRUE records the failure first;
  // otherwise a check for no defaults would pass on an error.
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

// Saves through both write paths, the plain save and the save with selection, so that neither can
// let a secret in unnoticed.
TEST_F(AccountRowsTest, SecretsNeverReachAnyColumn) {
  ASSERT_TRUE(accounts_->SaveAccount(ctx_, sqlitetest::Account("a", "Alice")));
  ASSERT_TRUE(accounts_->SaveAccountAndSelect(
      ctx_, sqlitetest::Account("b", "Bob"), true));
  // instr gives the 1-based position of a match and 0 for none, so joining the columns lets one
  // condition search them all.
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM accounts WHERE "
                     "instr(id || username || display_name || email "
                     "|| uid || status, 'secret') > 0"),
            0);
}

// DeleteAccount issues a single DELETE on accounts, so the cleared references in instances and
// sessions must come from the schema. This test guards that behaviour.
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
  // The row is already gone, so the second delete changes nothing and must give the not-found
  // code.
  EXPECT_EQ(errs::CodeOf(accounts_->DeleteAccount(ctx_, "a").error()),
            errs::kAccountNotFound);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
