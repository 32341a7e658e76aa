#include "internal/buildinfo/version.hpp"

#include <gtest/gtest.h>

namespace kestrune::buildinfo {
namespace {

constexpr char kConfig[] = R"({"info":{"productVersion":"0.9.1.0"}})";

TEST(VersionTest, BuildValueWinsWhenValid) {
  struct Case {
    const char* build;
    const char* want;
  } cases[] = {
      {"v1.4.0", "1.4.0"},
      {"  1.4.0 \n", "1.4.0"},
      {"2.0.0-rc.1+build.5", "2.0.0-rc.1+build.5"},
      {"1.0.0-alpha-1.x-y", "1.0.0-alpha-1.x-y"},
      {"1.4", "0.9.1"},
      {"", "0.9.1"},
      {"vv1.4.0", "0.9.1"},
      {"01.2.3", "0.9.1"},
      {"1.2.3-01", "0.9.1"},
      {"1.2.3-", "0.9.1"},
      {"1.2.3-a..b", "0.9.1"},
      {"1.2.3+", "0.9.1"},
      {"1.2.3+a+b", "0.9.1"},
      {"1.2.3-beta_1", "0.9.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionFrom(c.build, kConfig), c.want) << c.build;
  }
}

TEST(VersionTest, BuildConfigurationFallback) {
  struct Case {
    const char* config;
    const char* want;
  } cases[] = {
      {R"({"info":{"productVersion":"1.2.3.0"}})", "1.2.3"},
      {R"({"info":{"productVersion":" 1.2.3 "}})", "1.2.3"},
      {R"({"info":{"productVersion":"1.2.3.4"}})", "0.0.0"},
      {R"({"info":{"productVersion":"1.2.3.0.1"}})", "0.0.0"},
      {R"({"Info":{"ProductVersion":"3.1.4"}})", "3.1.4"},
      {R"({"info":{"productVersion":5}})", "0.0.0"},
      {R"({"info":{}})", "0.0.0"},
      {R"({"name":"x"})", "0.0.0"},
      {R"({"info":)", "0.0.0"},
      {"", "0.0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionFrom("", c.config), c.want) << c.config;
  }
}

TEST(VersionTest, NormalizeKeepsFourthPartRest) {
  EXPECT_EQ(NormalizeVersion("1.2.3.0"), "1.2.3");
  EXPECT_EQ(NormalizeVersion("1.2.3.0.1"), "1.2.3.0.1");
  EXPECT_EQ(NormalizeVersion("1.2.0"), "1.2.0");
  EXPECT_EQ(CanonicalSemanticVersion(" v0.0.0 "), "0.0.0");
}

TEST(VersionTest, ThisBuildHasASemanticVersion) {
  EXPECT_EQ(CanonicalSemanticVersion(Version()), Version());
  EXPECT_NE(Version(), "0.0.0");
}

}  // namespace
}  // namespace kestrune::buildinfo
