#include "internal/versions/game_version.hpp"

#include <gtest/gtest.h>

namespace kestrune::versions {
namespace {

TEST(GameVersionJsonTest, KeysAreTheFieldNames) {
  GameVersion v;
  v.id = "1.0";
  v.installed_at = *base::ParseRFC3339("2026-01-02T03:04:05Z");
  const base::json::Json json = ToJson(v);
  EXPECT_EQ(json["ID"], "1.0");
  EXPECT_EQ(json["InstalledAt"], "2026-01-02T03:04:05Z");
  EXPECT_TRUE(json["VerifiedAt"].is_null());
  EXPECT_EQ(json.size(), 11u);
}

}  // namespace
}  // namespace kestrune::versions
