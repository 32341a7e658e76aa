#include "internal/envvars/envvars.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"

namespace kestrune::envvars {
namespace {

using namespace std::string_literals;

constexpr char kBadName[] =
    "VALIDATION_ERROR: Environment variable names must use letters, numbers, "
    "and underscores and cannot start with a number";

std::string FailureText(const Variables& variables) {
  auto result = Clean(variables);
  if (result) return "ok";
  const errs::AppError* app = errs::Find(result.error());
  EXPECT_NE(app, nullptr);
  if (app != nullptr) {
    EXPECT_FALSE(app->retryable);
    EXPECT_FALSE(app->cause);
  }
  return result.error().Text();
}

TEST(CleanTest, EmptyGivesEmpty) {
  auto result = Clean({});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
}

TEST(CleanTest, TrimsNamesButNotValues) {
  auto result = Clean({{"  MY_VAR \t", "  spaced value "}, {"path", ""}});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (Variables{{"MY_VAR", "  spaced value "}, {"path", ""}}));
}

TEST(CleanTest, NamesThatDifferByBlanksMerge) {
  auto result = Clean({{"A", "1"}, {" A ", "2"}});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_TRUE(result->at("A") == "1" || result->at("A") == "2");
}

TEST(CleanTest, NameRules) {
  for (const char* good : {"_X", "MY_VAR2", "path", "kestrune_instance_dir"}) {
    EXPECT_EQ(FailureText({{good, "v"}}), "ok") << good;
  }
  for (const char* bad :
       {"2FAST", "MY-VAR", "MY VAR", "caf\xc3\xa9", "", "   ", "A=B"}) {
    EXPECT_EQ(FailureText({{bad, "v"}}), kBadName) << bad;
  }
}

TEST(CleanTest, ReservedNameAndNulValues) {
  EXPECT_EQ(FailureText({{"KESTRUNE_INSTANCE_DIR", "/x"}}),
            "VALIDATION_ERROR: KESTRUNE_INSTANCE_DIR is reserved by Kestrune");
  EXPECT_EQ(FailureText({{" KESTRUNE_INSTANCE_DIR ", "/x"}}),
            "VALIDATION_ERROR: KESTRUNE_INSTANCE_DIR is reserved by Kestrune");
  for (std::string value : {"\0"s, "a\0"s, "\0b"s, "a\0b"s}) {
    EXPECT_EQ(FailureText({{"OK", value}}),
              "VALIDATION_ERROR: Environment variable values cannot contain "
              "NUL characters");
  }
}

}  // namespace
}  // namespace kestrune::envvars
