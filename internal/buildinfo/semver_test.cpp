#include "internal/buildinfo/semver.hpp"

#include <gtest/gtest.h>

namespace kestrune::buildinfo {
namespace {

TEST(SemanticVersionTest, Validity) {
  for (const char* valid : {"v1", "v1.2", "v1.2.3", "v1.2.3-rc.1", "v0.0.0",
                            "v1.2.3-alpha-1.0a+build.5", "v1.2.3+meta"}) {
    EXPECT_TRUE(IsValidSemanticVersion(valid)) << valid;
  }
  for (const char* invalid :
       {"", "1.2.3", "v", "v01.2.3", "v1.02", "v1.2.3.4", "v1-rc", "v1.2-rc",
        "v1.2.3-", "v1.2.3-01", "v1.2.3+", "v1.2.3-a..b", "v1.2.3 "}) {
    EXPECT_FALSE(IsValidSemanticVersion(invalid)) << invalid;
  }
}

TEST(SemanticVersionTest, Precedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  for (const Case& c : std::vector<Case>{
           {"v8.0.11", "v8.0.2", 1},
           {"v8", "v8.0.0", 0},
           {"v8.1", "v8.0.9", 1},
           {"v1.0.0-rc.1", "v1.0.0", -1},
           {"v1.0.0-alpha", "v1.0.0-alpha.1", -1},
           {"v1.0.0-alpha.1", "v1.0.0-alpha.beta", -1},
           {"v1.0.0-beta.2", "v1.0.0-beta.11", -1},
           {"v1.0.0+a", "v1.0.0+b", 0},
           {"v10.0.0", "v9.9.9", 1},
           {"bad", "v0.0.0", -1},
           {"bad", "worse", 0},
       }) {
    EXPECT_EQ(CompareSemanticVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(CompareSemanticVersions(c.b, c.a), -c.order) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace kestrune::buildinfo
