// The stored settings document over its defaults, and the plain stored
// values beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/platform/sqlite/database_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using sqlitetest::RawCount;
using ::testing::StartsWith;

// Runs settings reads and writes against a real store. Stored documents are planted as raw text
// through the generic setter and read back through GetSettings, which exercises input that
// SaveSettings would not write itself.
class AppStateRowsTest : public sqlitetest::StoreTest {
 protected:
  // The key must equal the one GetSettings reads, or the planted document would be ignored and the
  // defaults returned.
  void StoreSettingsDocument(const std::string& json) {
    ASSERT_TRUE(settings_->SetSettingValue(ctx_, "settings", json));
  }
};

TEST_F(AppStateRowsTest, SettingsOverlayTheDefaults) {
  EXPECT_EQ(settings_->GetSettings(ctx_), settings::Settings{});
  // Reading the defaults must not write them: the table is still empty after the first
  // GetSettings.
  EXPECT_EQ(RawCount(db_path_, "SELECT COUNT(*) FROM app_settings"), 0);

  settings::Settings saved;
  saved.language = "de";
  saved.global_launch_arguments = {"-x"};
  saved.ui_scale = 1.25;
  ASSERT_TRUE(settings_->SaveSettings(ctx_, saved));
  EXPECT_EQ(settings_->GetSettings(ctx_), saved);

  struct Case {
    const char* document;
    settings::Settings want;
  } cases[] = {
      {R"({"Language":"fr"})",
       [] {
         settings::Settings s;
         s.language = "fr";
         return s;
       }()},
      {R"({"GlobalEnvironmentVariables":null,"GlobalLaunchArguments":null})",
       settings::Settings{}},
      {"", settings::Settings{}},
  };
  // Each document replaces the previous one under the same key, so "fr" from the first case must
  // not linger in the second.
  for (const Case& c : cases) {
    StoreSettingsDocument(c.document);
    EXPECT_EQ(settings_->GetSettings(ctx_), c.want) << c.document;
  }

  StoreSettingsDocument("{not json");
  auto broken = settings_->GetSettings(ctx_);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), StartsWith("decode settings: "));
}

TEST_F(AppStateRowsTest, GenericValues) {
  EXPECT_EQ(settings_->GetSettingValue(ctx_, "missing"), "");
  ASSERT_TRUE(settings_->SetSettingValue(ctx_, "k", "1"));
  // The second write to the same key must replace the value, not fail on the duplicate.
  ASSERT_TRUE(settings_->SetSettingValue(ctx_, "k", "2"));
  EXPECT_EQ(settings_->GetSettingValue(ctx_, "k"), "2");
}

}  // namespace
}  // namespace kestrune::platform::sqlite
