// The behaviour every settings::Repository must have, as a typed test suite.
// An implementation instantiates it with a factory type whose Make() returns
// a fresh, empty std::shared_ptr<settings::Repository>:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, SettingsRepositoryContract,
//                                  MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base/context.hpp"
#include "internal/settings/repository.hpp"
#include "internal/settings/settings.hpp"

namespace kestrune::settings {

// Each test gets a new factory and asks it for a new repository, then works only through the
// Repository interface, so the same two tests fit any implementation. They cover reading an empty
// store and replacing a stored record.
template <typename Factory>
class SettingsRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = factory_.Make();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use repo_
    // without checking it.
    ASSERT_NE(repo_, nullptr);
  }

  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
};

TYPED_TEST_SUITE_P(SettingsRepositoryContract);

TYPED_TEST_P(SettingsRepositoryContract, NothingStoredReadsAsTheDefaults) {
  auto got = this->repo_->GetSettings(this->ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, Settings{});
}

TYPED_TEST_P(SettingsRepositoryContract, ASaveReplacesTheWholeDocument) {
  Settings first;
  first.language = "de";
  first.global_launch_arguments = {"--fast"};
  first.global_environment_variables = {{"A", "1"}};
  ASSERT_TRUE(this->repo_->SaveSettings(this->ctx_, first));
  // It leaves the fields set in `first` at their defaults, so a save that merged the two records
  // would still show "de" or "--fast" and fail the comparison.
  Settings second;
  second.ui_scale = 1.25;
  second.close_to_tray = false;
  ASSERT_TRUE(this->repo_->SaveSettings(this->ctx_, second));

  auto got = this->repo_->GetSettings(this->ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, second);
}

// GoogleTest requires every TYPED_TEST_P to be listed here; add new tests to the list.
REGISTER_TYPED_TEST_SUITE_P(SettingsRepositoryContract,
                            NothingStoredReadsAsTheDefaults,
                            ASaveReplacesTheWholeDocument);

}  // namespace kestrune::settings
