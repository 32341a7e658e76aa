// The behaviour every news::StateRepository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     std::shared_ptr<news::StateRepository> Make();  // a fresh, empty one
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, NewsStateRepositoryContract,
//                                  MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/news/repository.hpp"

namespace kestrune::news {

template <typename Factory>
class NewsStateRepositoryContract : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no state carries over between tests. A fatal
  // failure here also keeps the test body from running, so the bodies can use repo_ without a null
  // check.
  void SetUp() override {
    repo_ = factory_.Make();
    ASSERT_NE(repo_, nullptr);
  }

  Factory factory_;
  std::shared_ptr<StateRepository> repo_;
  base::Context ctx_;
};

TYPED_TEST_SUITE_P(NewsStateRepositoryContract);

TYPED_TEST_P(NewsStateRepositoryContract, NothingIsStoredBeforeTheFirstSave) {
  // The base class depends on the type parameter, so its members are reachable only through
  // this->.
  auto loaded = this->repo_->LoadNewsState(this->ctx_);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(*loaded, std::nullopt);
}

TYPED_TEST_P(NewsStateRepositoryContract, ASaveReplacesTheWholeState) {
  State first;
  first.known_item_ids = {"a", "b"};
  first.seen_item_ids = {"a"};
  ASSERT_TRUE(this->repo_->SaveNewsState(this->ctx_, first));
  auto loaded = this->repo_->LoadNewsState(this->ctx_);
  // Two checks in one: the load succeeded, and the optional inside it holds a state.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->known_item_ids, first.known_item_ids);
  EXPECT_EQ((*loaded)->seen_item_ids, first.seen_item_ids);

  // The seen list stays empty on purpose: a repository that merged saves, or skipped empty lists,
  // would still return "a" below.
  State second;
  second.known_item_ids = {"c"};
  ASSERT_TRUE(this->repo_->SaveNewsState(this->ctx_, second));
  loaded = this->repo_->LoadNewsState(this->ctx_);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->known_item_ids, std::vector<std::string>{"c"});
  EXPECT_TRUE((*loaded)->seen_item_ids.empty());
}

// A new test must be named here as well, or GoogleTest reports it as unregistered.
REGISTER_TYPED_TEST_SUITE_P(NewsStateRepositoryContract,
                            NothingIsStoredBeforeTheFirstSave,
                            ASaveReplacesTheWholeState);

}  // namespace kestrune::news
