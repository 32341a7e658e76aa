/*
 * Checks the JSON forms of public servers, favorite servers and news, and how a request to save a
 * favorite is read from JSON. Records are built in memory, with no service or controller running.
 * The forms differ on empty lists: a public server sends null, a news feed sends [].
 */
#include <gtest/gtest.h>

#include "internal/transport/bridge/news_controller.hpp"
#include "internal/transport/bridge/server_controller.hpp"

namespace kestrune::bridge {
namespace {

TEST(ServerRecordsTest, LanguagesAndModsAreNullWhenEmpty) {
  servers::PublicServer bare;
  bare.id = "s1";
  bare.password_protected = true;
  Json json = ToJson(PublicServerDTO{bare});
  // at() throws on a missing key, so this shows the key is present and holds null.
  EXPECT_TRUE(json.at("languages").is_null());
  EXPECT_TRUE(json.at("mods").is_null());
  // The password flag reaches the page under another name, and the field's own name must not
  // appear beside it.
  EXPECT_EQ(json.at("accessRestricted"), true);
  EXPECT_FALSE(json.contains("passwordProtected"));

  servers::PublicServer full = bare;
  full.languages = {"en", "de"};
  full.mods = {{.name = "m", .version = "1.0", .url = "https://x"}};
  json = ToJson(PublicServerDTO{full});
  EXPECT_EQ(json.at("languages"), Json::array({"en", "de"}));
  EXPECT_EQ(json.at("mods"),
            Json::array({{{"name", "m"}, {"version", "1.0"}, {"url", "https://x"}}}));

  servers::FavoriteServer favourite;
  favourite.id = "f";
  favourite.name = "n";
  favourite.address = "a";
  // The exact comparison shows that an empty instance id leaves its key out.
  EXPECT_EQ(ToJson(FavoriteServerDTO{favourite}),
            (Json{{"id", "f"}, {"name", "n"}, {"address", "a"}}));
  favourite.instance_id = "i";
  EXPECT_EQ(ToJson(FavoriteServerDTO{favourite}).at("instanceId"), "i");
}

TEST(ServerRecordsTest, ASaveRequestWithoutAnInstanceNamesNone) {
  SaveFavoriteServerRequest request;
  // An unknown key is ignored and a missing instance id is accepted, leaving the field empty.
  ASSERT_TRUE(FromJson(Json{{"name", "n"}, {"address", "a"}, {"extra", 1}},
                       request));
  EXPECT_EQ(request.name, "n");
  EXPECT_EQ(request.instance_id, "");
  // A number where text is expected makes the whole read fail.
  EXPECT_FALSE(FromJson(Json{{"name", 5}}, request));
}

TEST(NewsRecordsTest, FeedListsAreNeverNullAndTimesAreUtc) {
  news::Feed feed;
  feed.fetched_at = base::Time(std::chrono::seconds(1767225600));
  Json json = ToJson(NewsFeedDTO{feed});
  EXPECT_EQ(json.at("items"), Json::array());
  EXPECT_EQ(json.at("newItems"), Json::array());
  EXPECT_EQ(json.at("fetchedAt"), "2026-01-01T00:00:00Z");

  news::Item item{.id = "a", .title = "t", .url = "u", .summary = "s"};
  // 250 milliseconds past the second print as ".25", without a trailing zero.
  item.published_at =
      base::Time(std::chrono::seconds(1767225600) + std::chrono::milliseconds(250));
  Json one = ToJson(NewsItemDTO{item});
  EXPECT_FALSE(one.contains("imageUrl"));
  EXPECT_EQ(one.at("publishedAt"), "2026-01-01T00:00:00.25Z");
  item.image_url = "https://img";
  EXPECT_EQ(ToJson(NewsItemDTO{item}).at("imageUrl"), "https://img");
}

}  // namespace
}  // namespace kestrune::bridge
