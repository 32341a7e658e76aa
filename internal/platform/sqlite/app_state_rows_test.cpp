#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using namespace std::chrono_literals;
using sqlitetest::At;
using sqlitetest::RawCount;
using sqlitetest::RawExec;
using ::testing::StartsWith;

class AppStateRowsTest : public sqlitetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(
        versions_->SaveVersion(ctx_, sqlitetest::Version("v1", DataRoot())));
    ASSERT_TRUE(
        instances_->SaveInstance(ctx_, sqlitetest::Instance("i", DataRoot())));
  }

  void StoreSettingsDocument(const std::string& json) {
    ASSERT_TRUE(settings_->SetSettingValue(ctx_, "settings", json));
  }
};

TEST_F(AppStateRowsTest, SettingsOverlayTheDefaults) {
  EXPECT_EQ(settings_->GetSettings(ctx_), settings::Settings{});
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
  for (const Case& c : cases) {
    StoreSettingsDocument(c.document);
    EXPECT_EQ(settings_->GetSettings(ctx_), c.want) << c.document;
  }

  StoreSettingsDocument("{not json");
  auto broken = settings_->GetSettings(ctx_);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), StartsWith("decode settings: "));
}

TEST_F(AppStateRowsTest, NewsStateAndGenericValues) {
  EXPECT_EQ(news_->LoadNewsState(ctx_), std::nullopt);
  news::State state;
  state.known_item_ids = {"a", "b"};
  state.seen_item_ids = {"a"};
  ASSERT_TRUE(news_->SaveNewsState(ctx_, state));
  auto loaded = news_->LoadNewsState(ctx_);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->known_item_ids, state.known_item_ids);
  EXPECT_EQ((*loaded)->seen_item_ids, state.seen_item_ids);
  EXPECT_EQ(settings_->GetSettingValue(ctx_, "news_state"),
            R"({"knownItemIds":["a","b"],"seenItemIds":["a"]})");

  ASSERT_TRUE(settings_->SetSettingValue(ctx_, "news_state", "[1"));
  auto broken = news_->LoadNewsState(ctx_);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), StartsWith("decode news state: "));

  EXPECT_EQ(settings_->GetSettingValue(ctx_, "missing"), "");
  ASSERT_TRUE(settings_->SetSettingValue(ctx_, "k", "1"));
  ASSERT_TRUE(settings_->SetSettingValue(ctx_, "k", "2"));
  EXPECT_EQ(settings_->GetSettingValue(ctx_, "k"), "2");
}

TEST_F(AppStateRowsTest, FavoriteServers) {
  servers::FavoriteServer first = sqlitetest::Server("1");
  servers::FavoriteServer second = sqlitetest::Server("2", "i", At(1s));
  ASSERT_TRUE(servers_->SaveFavoriteServer(ctx_, first));
  ASSERT_TRUE(servers_->SaveFavoriteServer(ctx_, second));
  EXPECT_EQ(servers_->ListFavoriteServers(ctx_)->front().id, "2");

  // Saving again moves it to the top and keeps its creation time; the
  // fraction makes its text sort before "...:06Z", its time after it.
  first.name = "Renamed";
  first.created_at = At(1h);
  first.updated_at = At(1500ms);
  ASSERT_TRUE(servers_->SaveFavoriteServer(ctx_, first));
  auto list = servers_->ListFavoriteServers(ctx_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().id, "1");
  EXPECT_EQ(list->front().name, "Renamed");
  EXPECT_EQ(list->front().created_at, At());
  EXPECT_EQ(list->back().instance_id, "i");

  servers::FavoriteServer dangling = second;
  dangling.id = "3";
  dangling.instance_id = "gone";
  EXPECT_EQ(DatabaseCode(servers_->SaveFavoriteServer(ctx_, dangling).error()),
            SQLITE_CONSTRAINT_FOREIGNKEY);

  ASSERT_TRUE(servers_->DeleteFavoriteServer(ctx_, "1"));
  EXPECT_EQ(servers_->DeleteFavoriteServer(ctx_, "1").error().Text(),
            "SERVER_NOT_FOUND: Favorite server not found");
  EXPECT_EQ(errs::CodeOf(servers_->GetFavoriteServer(ctx_, "1").error()),
            errs::kServerNotFound);
}

TEST_F(AppStateRowsTest, LastKnownGood) {
  auto missing = recovery_->GetLastKnownGood(ctx_, "i");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), recovery::kErrLastKnownGoodNotFound));
  EXPECT_EQ(missing.error().Text(), "not found");
  ASSERT_TRUE(recovery_->DeleteLastKnownGood(ctx_, "i"));

  recovery::LastKnownGood record = sqlitetest::LastKnownGood("i", At(250ms));
  recovery::Mod catalog;
  catalog.source = "catalog";
  catalog.mod_id = "m";
  catalog.version = "1.0";
  catalog.enabled = true;
  recovery::Mod local;
  local.source = "local";
  local.file_name = "x.zip";
  record.mods = {catalog, local};
  ASSERT_TRUE(recovery_->SaveLastKnownGood(ctx_, record));
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM last_known_good WHERE "
                     "snapshot_id IS NULL"),
            1);
  EXPECT_EQ(
      RawCount(db_path_,
               "SELECT COUNT(*) FROM last_known_good WHERE mods = "
               "'[{\"source\":\"catalog\",\"modId\":\"m\",\"version\":\"1.0\","
               "\"enabled\":true},{\"source\":\"local\",\"fileName\":\"x.zip\","
               "\"enabled\":false}]'"),
      1);
  auto read = recovery_->GetLastKnownGood(ctx_, "i");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->recorded_at, At(250ms));
  EXPECT_EQ(read->snapshot_id, "");
  ASSERT_EQ(read->mods.size(), 2u);
  EXPECT_EQ(read->mods[0].mod_id, "m");
  EXPECT_TRUE(read->mods[0].enabled);
  EXPECT_EQ(read->mods[1].file_name, "x.zip");

  record.snapshot_id = "snap";
  record.mods.clear();
  ASSERT_TRUE(recovery_->SaveLastKnownGood(ctx_, record));
  read = recovery_->GetLastKnownGood(ctx_, "i");
  EXPECT_EQ(read->snapshot_id, "snap");
  EXPECT_TRUE(read->mods.empty());

  record.instance_id = "gone";
  EXPECT_EQ(DatabaseCode(recovery_->SaveLastKnownGood(ctx_, record).error()),
            SQLITE_CONSTRAINT_FOREIGNKEY);
  ASSERT_TRUE(recovery_->DeleteLastKnownGood(ctx_, "i"));
  EXPECT_FALSE(recovery_->GetLastKnownGood(ctx_, "i"));
}

}  // namespace
}  // namespace kestrune::platform::sqlite
