#include "base/environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace base::environment {
namespace {

using ::testing::Contains;
using ::testing::Not;

TEST(EnvironmentTest, ADefaultIsSetHereButNotPassedToChildren) {
  unsetenv("KST_ENV_DEFAULT");
  setenv("KST_ENV_USER", "mine", 1);

  DefaultForThisProcess("KST_ENV_DEFAULT", "0");
  DefaultForThisProcess("KST_ENV_USER", "0");

  EXPECT_STREQ(std::getenv("KST_ENV_DEFAULT"), "0");
  // The user's own value wins, here and in every child.
  EXPECT_STREQ(std::getenv("KST_ENV_USER"), "mine");
  EXPECT_THAT(ThisProcessOnly(), Contains("KST_ENV_DEFAULT"));
  EXPECT_THAT(ThisProcessOnly(), Not(Contains("KST_ENV_USER")));

  const std::vector<std::string> children = ForChildren();
  EXPECT_THAT(children, Contains("KST_ENV_USER=mine"));
  EXPECT_THAT(children, Not(Contains("KST_ENV_DEFAULT=0")));
  // A longer name that starts with a default's name is no default.
  setenv("KST_ENV_DEFAULT_2", "x", 1);
  EXPECT_THAT(ForChildren(), Contains("KST_ENV_DEFAULT_2=x"));
}

}  // namespace
}  // namespace base::environment
