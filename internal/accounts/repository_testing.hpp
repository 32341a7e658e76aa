// The behaviour every accounts::Repository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     std::shared_ptr<accounts::Repository> Make();  // a fresh, empty one
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, AccountRepositoryContract, MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/accounts/repository.hpp"
#include "internal/errs/errs.hpp"
#include "testing/ids.hpp"

namespace kestrune::accounts {

// Exercises a repository purely through its interface, so the same tests run against any
// implementation. SetUp asks the factory for a store before each test, Record builds the input
// rows, and ListedIds and DefaultIds reduce a listing to ids that fit in one expectation. The test
// patterns are declared, defined and finally registered by name, in that order, before an
// including file can instantiate them.
template <typename Factory>
class AccountRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference repo_
    // without checking it.
    repo_ = factory_.Make();
    ASSERT_NE(repo_, nullptr);
  }

  // Fills in both secrets, so that a repository which stores them is caught on reading.
  // last_validated_at stays empty.
  Account Record(const std::string& id, const std::string& display_name,
                 bool is_default = false) const {
    Account a;
    a.id = id;
    a.username = id + "@example.test";
    a.display_name = display_name;
    a.email = id + "@example.test";
    a.uid = "uid-" + id;
    a.session_key = "secret-key";
    a.session_signature = "secret-signature";
    a.status = "active";
    a.is_default = is_default;
    a.created_at = now_;
    a.updated_at = now_;
    return a;
  }

  std::vector<std::string> ListedIds() {
    return testsupport::IdsOf(repo_->ListAccounts(ctx_));
  }

  // Returns ids in listing order, and can hold several, since plain saves may leave more than one
  // row flagged.
  std::vector<std::string> DefaultIds() {
    auto list = repo_->ListAccounts(ctx_);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed listing is
    // recorded here and yields an empty vector.
    EXPECT_TRUE(list) << list.error().Text();
    std::vector<std::string> ids;
    if (list) {
      for (const Account& a : *list) {
        if (a.is_default) ids.push_back(a.id);
      }
    }
    return ids;
  }

  // Declared before repo_ and therefore destroyed after it, so whatever a factory owns outlives
  // the fixture's hold on the repository.
  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  // A fixed time in whole seconds, so comparisons do not depend on the clock or on sub-second
  // precision in the store.
  const base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
};

TYPED_TEST_SUITE_P(AccountRepositoryContract);

TYPED_TEST_P(AccountRepositoryContract, AnUnknownIdIsNotFound) {
  auto got = this->repo_->GetAccount(this->ctx_, "x");
  ASSERT_FALSE(got);
  // The text is the code, a colon and the message, so this pins both for reads; the calls below
  // compare the code alone.
  EXPECT_EQ(got.error().Text(), "ACCOUNT_NOT_FOUND: Account not found");
  EXPECT_EQ(errs::CodeOf(this->repo_->DeleteAccount(this->ctx_, "x").error()),
            errs::kAccountNotFound);
  EXPECT_EQ(
      errs::CodeOf(this->repo_->SetDefaultAccount(this->ctx_, "x").error()),
      errs::kAccountNotFound);
}

TYPED_TEST_P(AccountRepositoryContract, KeepsEveryFieldButTheSecrets) {
  ASSERT_TRUE(
      this->repo_->SaveAccount(this->ctx_, this->Record("a", "Alice")));
  auto read = this->repo_->GetAccount(this->ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->username, "a@example.test");
  EXPECT_EQ(read->display_name, "Alice");
  EXPECT_EQ(read->email, "a@example.test");
  EXPECT_EQ(read->uid, "uid-a");
  EXPECT_EQ(read->status, "active");
  EXPECT_FALSE(read->is_default);
  EXPECT_FALSE(read->last_validated_at);
  EXPECT_TRUE(read->session_key.empty());
  EXPECT_TRUE(read->session_signature.empty());
}

// Each timestamp moves by a different number of hours, so a store that mixes up two of them fails.
// Only the creation time must stay at its first value.
TYPED_TEST_P(AccountRepositoryContract, ResaveKeepsTheCreationTime) {
  using namespace std::chrono_literals;
  Account account = this->Record("a", "Alice");
  ASSERT_TRUE(this->repo_->SaveAccount(this->ctx_, account));
  account.created_at = this->now_ + 1h;
  account.updated_at = this->now_ + 2h;
  account.last_validated_at = this->now_ + 3h;
  account.display_name = "Alice B.";
  ASSERT_TRUE(this->repo_->SaveAccount(this->ctx_, account));
  auto read = this->repo_->GetAccount(this->ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->created_at, this->now_);
  EXPECT_EQ(read->updated_at, this->now_ + 2h);
  EXPECT_EQ(read->last_validated_at, this->now_ + 3h);
  EXPECT_EQ(read->display_name, "Alice B.");
}

// The expected order z, a, c, b matches neither the order of saving (b, z, a, c) nor that of the
// ids (a, b, c, z). By name alone "Zed" would come after "Carol", so its first place is due to the
// flag.
TYPED_TEST_P(AccountRepositoryContract, ListsTheDefaultFirstThenByName) {
  for (const Account& a :
       {this->Record("b", "bob"), this->Record("z", "Zed", true),
        this->Record("a", "Alice"), this->Record("c", "Carol")}) {
    ASSERT_TRUE(this->repo_->SaveAccount(this->ctx_, a));
  }
  // Names compare as bytes: capitals first.
  EXPECT_EQ(this->ListedIds(),
            (std::vector<std::string>{"z", "a", "c", "b"}));
}

// Follows the flag through one store, each step starting from the defaults the previous one left.
TYPED_TEST_P(AccountRepositoryContract, SelectingKeepsOneDefault) {
  ASSERT_TRUE(
      this->repo_->SaveAccount(this->ctx_, this->Record("z", "Zed", true)));
  ASSERT_TRUE(
      this->repo_->SaveAccount(this->ctx_, this->Record("a", "Alice")));

  // An unknown id keeps the previous default.
  ASSERT_FALSE(this->repo_->SetDefaultAccount(this->ctx_, "nope"));
  EXPECT_EQ(this->DefaultIds(), std::vector<std::string>{"z"});

  ASSERT_TRUE(this->repo_->SetDefaultAccount(this->ctx_, "a"));
  EXPECT_EQ(this->DefaultIds(), std::vector<std::string>{"a"});

  ASSERT_TRUE(this->repo_->SaveAccountAndSelect(
      this->ctx_, this->Record("n", "New"), true));
  EXPECT_EQ(this->DefaultIds(), std::vector<std::string>{"n"});

  // Without selecting, the flag is written as the record carries it.
  ASSERT_TRUE(this->repo_->SaveAccountAndSelect(
      this->ctx_, this->Record("f", "Flagged", true), false));
  // Saving f does not clear the flag on n, so both are defaults now; f is listed first because
  // "Flagged" sorts before "New".
  EXPECT_EQ(this->DefaultIds(), (std::vector<std::string>{"f", "n"}));
  // A plain save with the flag off clears it on that row alone, which leaves f.
  ASSERT_TRUE(
      this->repo_->SaveAccount(this->ctx_, this->Record("n", "New", false)));
  EXPECT_EQ(this->DefaultIds(), std::vector<std::string>{"f"});
}

// Deleting the default promotes no other account: b stays listed but unflagged. A second delete of
// the same id must fail, as the row is gone.
TYPED_TEST_P(AccountRepositoryContract, DeletingTheDefaultLeavesNone) {
  ASSERT_TRUE(
      this->repo_->SaveAccount(this->ctx_, this->Record("a", "Alice", true)));
  ASSERT_TRUE(this->repo_->SaveAccount(this->ctx_, this->Record("b", "Bob")));
  ASSERT_TRUE(this->repo_->DeleteAccount(this->ctx_, "a"));
  EXPECT_TRUE(this->DefaultIds().empty());
  EXPECT_EQ(this->ListedIds(), std::vector<std::string>{"b"});
  EXPECT_EQ(errs::CodeOf(this->repo_->DeleteAccount(this->ctx_, "a").error()),
            errs::kAccountNotFound);
}

// A new TYPED_TEST_P must also be named here, after its definition; GoogleTest reports one left
// out of the list.
REGISTER_TYPED_TEST_SUITE_P(AccountRepositoryContract, AnUnknownIdIsNotFound,
                            KeepsEveryFieldButTheSecrets,
                            ResaveKeepsTheCreationTime,
                            ListsTheDefaultFirstThenByName,
                            SelectingKeepsOneDefault,
                            DeletingTheDefaultLeavesNone);

}  // namespace kestrune::accounts
