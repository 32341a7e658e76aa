// The behaviour every servers::Repository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     // A fresh, empty one in which the instance "i" exists.
//     std::shared_ptr<servers::Repository> Make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ServerRepositoryContract, MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/servers/repository.hpp"
#include "testing/ids.hpp"

namespace kestrune::servers {

// Test bodies reach the members through this-> because the base class depends on the factory type.
// Each test gets its own fixture, and so its own repository from Make.
template <typename Factory>
class ServerRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = factory_.Make();
    // A fatal failure here keeps the test body from running, so the tests can use the repository
    // without a null check.
    ASSERT_NE(repo_, nullptr);
  }

  // A record changed `changed` after the reference time.
  FavoriteServer Record(const std::string& id,
                        std::optional<std::string> instance_id = {},
                        std::chrono::milliseconds changed = {}) const {
    FavoriteServer s;
    s.id = id;
    s.name = "Server " + id;
    s.address = id + ".example.test:42420";
    s.instance_id = std::move(instance_id);
    // Creation and change share one time, as for a server saved for the first time.
    s.created_at = now_ + changed;
    s.updated_at = now_ + changed;
    return s;
  }

  std::vector<std::string> ListedIds() {
    return testsupport::IdsOf(repo_->ListFavoriteServers(ctx_));
  }

  // Declared before the repository, so it is destroyed after the fixture has released its pointer.
  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  // A whole number of seconds, so fractions appear only where a test adds them.
  const base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
};

TYPED_TEST_SUITE_P(ServerRepositoryContract);

// The code is checked for reading and the full text for deleting, so an implementation must match
// the message too.
TYPED_TEST_P(ServerRepositoryContract, AnUnknownIdIsNotFound) {
  auto got = this->repo_->GetFavoriteServer(this->ctx_, "1");
  ASSERT_FALSE(got);
  EXPECT_EQ(errs::CodeOf(got.error()), errs::kServerNotFound);
  auto deleted = this->repo_->DeleteFavoriteServer(this->ctx_, "1");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Text(),
            "SERVER_NOT_FOUND: Favorite server not found");
}

TYPED_TEST_P(ServerRepositoryContract, SaveKeepsEveryField) {
  // The instance id "i" is the one the factory promises exists, so a store that checks such
  // references accepts it.
  const FavoriteServer saved = this->Record("1", "i");
  ASSERT_TRUE(this->repo_->SaveFavoriteServer(this->ctx_, saved));
  auto read = this->repo_->GetFavoriteServer(this->ctx_, "1");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->name, saved.name);
  EXPECT_EQ(read->address, saved.address);
  EXPECT_EQ(read->instance_id, "i");
  EXPECT_EQ(read->created_at, saved.created_at);
  EXPECT_EQ(read->updated_at, saved.updated_at);

  ASSERT_TRUE(this->repo_->SaveFavoriteServer(this->ctx_, this->Record("2")));
  // A server saved without an instance must read back as having none, not as an empty id.
  EXPECT_FALSE(this->repo_->GetFavoriteServer(this->ctx_, "2")->instance_id);
}

TYPED_TEST_P(ServerRepositoryContract, ResavingMovesToTheTopAndKeepsCreation) {
  using namespace std::chrono_literals;
  FavoriteServer first = this->Record("1");
  ASSERT_TRUE(this->repo_->SaveFavoriteServer(this->ctx_, first));
  ASSERT_TRUE(
      this->repo_->SaveFavoriteServer(this->ctx_, this->Record("2", "i", 1s)));
  EXPECT_EQ(this->ListedIds(), (std::vector<std::string>{"2", "1"}));

  // The fraction makes the stored text sort before "...:01Z", the time
  // after it.
  first.name = "Renamed";
  // A deliberately different creation time: the save has to ignore it and keep the stored one.
  first.created_at = this->now_ + 1h;
  // Half a second past server "2", which changed at 1s, so "1" must now lead the list. Sorting on
  // stored text would fail here, because '.' comes before 'Z'.
  first.updated_at = this->now_ + 1500ms;
  ASSERT_TRUE(this->repo_->SaveFavoriteServer(this->ctx_, first));
  auto list = this->repo_->ListFavoriteServers(this->ctx_);
  ASSERT_TRUE(list) << list.error().Text();
  // Saving under an existing id replaces the row; it does not add a third.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->front().id, "1");
  EXPECT_EQ(list->front().name, "Renamed");
  EXPECT_EQ(list->front().created_at, this->now_);
  EXPECT_EQ(list->front().updated_at, this->now_ + 1500ms);
  EXPECT_EQ(list->back().instance_id, "i");
}

TYPED_TEST_P(ServerRepositoryContract, DeleteRemovesOnlyThatServer) {
  ASSERT_TRUE(this->repo_->SaveFavoriteServer(this->ctx_, this->Record("1")));
  ASSERT_TRUE(this->repo_->SaveFavoriteServer(this->ctx_, this->Record("2")));
  ASSERT_TRUE(this->repo_->DeleteFavoriteServer(this->ctx_, "1"));
  EXPECT_EQ(this->ListedIds(), std::vector<std::string>{"2"});
  EXPECT_EQ(errs::CodeOf(
                this->repo_->GetFavoriteServer(this->ctx_, "1").error()),
            errs::kServerNotFound);
  // Deleting twice is an error, not a silent success.
  EXPECT_EQ(errs::CodeOf(
                this->repo_->DeleteFavoriteServer(this->ctx_, "1").error()),
            errs::kServerNotFound);
}

// A new TYPED_TEST_P must be added to this list as well; gtest reports a test that is defined but
// not registered here.
REGISTER_TYPED_TEST_SUITE_P(ServerRepositoryContract, AnUnknownIdIsNotFound,
                            SaveKeepsEveryField,
                            ResavingMovesToTheTopAndKeepsCreation,
                            DeleteRemovesOnlyThatServer);

}  // namespace kestrune::servers
