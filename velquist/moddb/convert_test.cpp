/*
 * Checks how replies of the mod database turn into the client's records, from the helpers that
 * judge one value up to whole replies. The helpers are run over tables or short lists of inputs,
 * rejected ones included. The reply tests take two steps, as a caller does: a JSON text is read
 * into a reply struct, then that struct is converted and its fields compared. An ASSERT guards the
 * places where a later line would index or dereference a result that may be missing.
 */
#include "velquist/moddb/convert.hpp"

#include <gtest/gtest.h>

namespace velquist::moddb::internal {
namespace {

using base::json::Json;

TEST(ConvertTest, SideAndReleaseType) {
  // Blanks around the name and its case are ignored, but a word outside the known sides becomes
  // "unknown" rather than being passed through.
  EXPECT_EQ(NormalizeSide(" Client "), "client");
  EXPECT_EQ(NormalizeSide("CLIENT"), "client");
  EXPECT_EQ(NormalizeSide("both"), "both");
  EXPECT_EQ(NormalizeSide("universal"), "unknown");
  EXPECT_EQ(NormalizeSide(""), "unknown");

  EXPECT_EQ(ReleaseType("2.0.0-alpha.1"), "alpha");
  EXPECT_EQ(ReleaseType("1.5.0-beta"), "beta");
  // Release candidates and prereleases count as beta, and the marker is found whatever its case; a
  // version without a marker is stable.
  EXPECT_EQ(ReleaseType("1.5.0-RC2"), "beta");
  EXPECT_EQ(ReleaseType("1.0-prerelease"), "beta");
  EXPECT_EQ(ReleaseType("1.5.0"), "stable");
}

TEST(ConvertTest, ParseDate) {
  using namespace std::chrono;
  // Builds the expected instant in UTC, so a case with an offset must state the shifted hour.
  auto at = [](int y, int mo, int d, int h, int mi, int s, int64_t ns = 0) {
    return base::Time(sys_days(year(y) / mo / d)) + hours(h) + minutes(mi) +
           seconds(s) + nanoseconds(ns);
  };
  struct Case {
    std::string text;
    std::optional<base::Time> want;
  };
  // Trailing blanks, a one-digit hour and a fraction after a dot or a comma are accepted. An
  // offset is taken off: 18:20:05+01:00 is 17:20:05 in UTC. Day-first order, 30 February, hour 24
  // and a dot without digits give no date.
  std::vector<Case> cases = {
      {"2024-03-15 18:20:05", at(2024, 3, 15, 18, 20, 5)},
      {"2024-03-15 18:20:05 ", at(2024, 3, 15, 18, 20, 5)},
      {"2024-03-15 8:20:05", at(2024, 3, 15, 8, 20, 5)},
      {"2024-03-15 18:20:05.25", at(2024, 3, 15, 18, 20, 5, 250'000'000)},
      {"2024-03-15 18:20:05,5", at(2024, 3, 15, 18, 20, 5, 500'000'000)},
      {"2024-03-15T18:20:05Z", at(2024, 3, 15, 18, 20, 5)},
      {"2024-03-15T18:20:05.123456789+01:00",
       at(2024, 3, 15, 17, 20, 5, 123456789)},
      {"15.03.2024 18:20", std::nullopt},
      {"2024-02-30 18:20:05", std::nullopt},
      {"2024-03-15 24:00:00", std::nullopt},
      {"2024-03-15 18:20:05.", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDate(c.text), c.want) << c.text;
}

TEST(ConvertTest, ParseScreenshot) {
  struct Case {
    Json value;
    std::optional<std::string> url;
    std::string caption;
  };
  // Only a lower-case https address is taken, from a bare string or from an object. A value of the
  // wrong type is passed over, so "url": 5 falls through to "image", and "mainfile" wins over
  // "url". Key names are case-sensitive, and an array is no screenshot.
  std::vector<Case> cases = {
      {"https://img/a.png", "https://img/a.png", ""},
      {"http://img/a.png", std::nullopt, ""},
      {Json{{"url", 5}, {"image", "https://img/b.png"}, {"caption", "B"}},
       "https://img/b.png", "B"},
      {Json{{"mainfile", "https://m"}, {"url", "https://u"}}, "https://m", ""},
      {Json{{"URL", "https://u"}}, std::nullopt, ""},
      {Json{{"file", "HTTPS://x"}}, std::nullopt, ""},
      {Json::array({"https://x"}), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<Screenshot> s = ParseScreenshot(c.value);
    // Stops here on a mismatch, since the comparisons below dereference both optionals.
    ASSERT_EQ(s.has_value(), c.url.has_value()) << c.value.dump();
    if (s) {
      EXPECT_EQ(s->url, *c.url);
      EXPECT_EQ(s->caption, c.caption);
    }
  }
}

TEST(ConvertTest, Summaries) {
  ModsResponse reply;
  // Of six entries two survive: "Mod" fails the exact type match, id 0 counts as no id,
  // "externaltool" is another type, and a null entry is dropped without failing the reply. Null
  // fields read as empty.
  ASSERT_TRUE(ReadModsResponse(Json::parse(R"({"StatusCode":"200","mods":[
    {"modid":1,"assetid":10,"type":"mod","name":"A","urlalias":null,
     "modidstrs":["first"," "],"tags":["Tech",""," "],"side":" Server ",
     "lastreleased":"2024-01-02 03:04:05","downloads":9,"logo":"https://l"},
    {"modid":2,"type":"mod","urlalias":"","modidstrs":null},
    {"modid":3,"type":"Mod"},
    {"modid":0,"type":"mod"},
    {"modid":4,"type":"externaltool"},
    null
  ]})"),
                               reply)
                  .has_value());
  std::vector<Mod> mods = ConvertSummaries(reply.mods);
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].id, "1");
  EXPECT_EQ(mods[0].asset_id, "10");
  // With a null alias the slug falls back to the first mod id string.
  EXPECT_EQ(mods[0].slug, "first");
  EXPECT_EQ(mods[0].side, "server");
  EXPECT_EQ(mods[0].image_url, "https://l");
  EXPECT_EQ(mods[0].mod_id_strings, (std::vector<std::string>{"first"}));
  EXPECT_EQ(mods[0].tags, (std::vector<std::string>{"Tech"}));
  EXPECT_EQ(mods[0].downloads, 9);
  EXPECT_TRUE(mods[0].updated_at.has_value());
  EXPECT_FALSE(mods[0].created_at.has_value());
  // An absent asset id is 0 in the reply record and becomes an empty string, not "0".
  EXPECT_EQ(mods[1].asset_id, "");
  EXPECT_EQ(mods[1].slug, "");
  EXPECT_EQ(mods[1].side, "unknown");

  // A value of the wrong type fails the whole read instead of falling back to a default.
  ModsResponse wrong;
  EXPECT_FALSE(
      ReadModsResponse(Json::parse(R"({"mods":[{"modid":"1"}]})"), wrong));
  EXPECT_FALSE(
      ReadModsResponse(Json::parse(R"({"mods":[{"tags":[1]}]})"), wrong));
  EXPECT_FALSE(ReadModsResponse(Json::parse(R"([1])"), wrong));
}

TEST(ConvertTest, Details) {
  ModResponse reply;
  ASSERT_TRUE(ReadModResponse(Json::parse(R"({"statuscode":"200","mod":{
    "modid":5,"name":"Five","text":"<p>d</p>","author":"me","urlalias":"five",
    "logofile":"https://logo","homepageurl":"https://home","sourcecodeurl":"https://src",
    "downloads":3,"side":"Both","created":"2023-01-01 00:00:00",
    "lastreleased":"2024-01-01T00:00:00Z","tags":["QoL"],
    "releases":[
      {"releaseid":51,"mainfile":"https://f/2","filename":"five-2.zip",
       "tags":["1.21.0"," ","1.20.0"],"modversion":"2.0.0-rc.1","created":"2024-01-01 00:00:00",
       "changelog":"c2"},
      {"releaseid":50,"tags":["1.19.8","1.20.0"],"modversion":"1.0.0"}],
    "screenshots":["https://s/1", 5, {"image":"https://s/2","caption":"two"}]}})"),
                              reply)
                  .has_value());
  ModDetails d = MapDetails(reply.mod);
  EXPECT_EQ(d.id, "5");
  EXPECT_EQ(d.slug, "five");
  EXPECT_EQ(d.summary, "");
  // Matches the first release listed, even though that one is a release candidate.
  EXPECT_EQ(d.latest_version, "2.0.0-rc.1");
  // The union of the releases' tags, sorted as text with 1.20.0 listed once. The blank tag stays
  // here, while the release's own list below drops it.
  EXPECT_EQ(d.game_versions,
            (std::vector<std::string>{" ", "1.19.8", "1.20.0", "1.21.0"}));
  EXPECT_EQ(d.side, "both");
  EXPECT_EQ(d.description, "<p>d</p>");
  EXPECT_EQ(d.website_url, "https://home");
  EXPECT_EQ(d.source_url, "https://src");
  // The number 5 among the three entries is skipped, so "two" moves up to index 1.
  ASSERT_EQ(d.screenshots.size(), 2u);
  EXPECT_EQ(d.screenshots[1].caption, "two");
  ASSERT_EQ(d.releases.size(), 2u);
  EXPECT_EQ(d.releases[0].id, "51");
  EXPECT_EQ(d.releases[0].release_type, "beta");
  EXPECT_EQ(d.releases[0].download_url, "https://f/2");
  EXPECT_EQ(d.releases[0].file_name, "five-2.zip");
  EXPECT_EQ(d.releases[0].game_versions,
            (std::vector<std::string>{"1.21.0", "1.20.0"}));
  EXPECT_EQ(d.releases[0].changelog, "c2");
  EXPECT_TRUE(d.releases[0].published_at.has_value());
  EXPECT_FALSE(d.releases[1].published_at.has_value());
}

}  // namespace
}  // namespace velquist::moddb::internal
