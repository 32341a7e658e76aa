/*
 * Checks each step from feed bytes to news items, mostly with tables of inputs and wanted results.
 * The Parse tests run the whole path on fixtures and small inline documents; the others call a
 * single step such as DecodeFeed, ParseDescription or ParseRSSDate. In the tables an empty wanted
 * string means that nothing usable was found. Loops print the case's name or input on failure, so
 * a broken row can be found.
 */
#include "velquist/news/feed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "velquist/news/news_testing.hpp"

namespace velquist::news {
namespace {

constexpr std::string_view kArticle =
    "https://www.vintagestory.at/blog.html/news/";

std::string Article(std::string_view slug) {
  return std::string(kArticle) + std::string(slug);
}

// The items go in unescaped, so a test can pass broken references or bytes through to the decoder.
std::string FeedWith(std::string_view items) {
  return "<rss><channel>" + std::string(items) + "</channel></rss>";
}

TEST(ParseFeedTest, CleansDeduplicatesAndOrdersTheBlogFeed) {
  auto items = Parse(fixtures::Read("blog.xml"));
  ASSERT_TRUE(items) << items.error().Text();
  ASSERT_EQ(items->size(), 3u);

  // Equal moments sort by address; the duplicate's later date is ignored
  // because the first post with an address wins.
  const Item& spotlight = (*items)[0];
  // Its moment equals the release's, so the address decides: "community-..." sorts before
  // "v1204-...".
  EXPECT_EQ(spotlight.id, Article("community-spotlight-r403/"));
  EXPECT_EQ(spotlight.url, spotlight.id);
  EXPECT_EQ(spotlight.summary, "first read");
  EXPECT_EQ(spotlight.category, "news");

  // Takes second place on address alone, as the equality check on published_at below confirms.
  const Item& release = (*items)[1];
  EXPECT_EQ(release.id, Article("v1204-rc1-r402/"));
  EXPECT_EQ(release.title, "v1.20.4-rc.1 is out");
  EXPECT_EQ(release.summary, "Bug fixes & more.");
  EXPECT_EQ(release.category, "release");
  EXPECT_EQ(base::FormatRFC3339(release.published_at), "2024-12-11T09:00:00Z");
  EXPECT_EQ(spotlight.published_at, release.published_at);

  const Item& update = (*items)[2];
  EXPECT_EQ(update.id, Article("development-update-14-r401/"));
  EXPECT_EQ(update.title, "Development Update #14: Sailing & Rivers");
  EXPECT_EQ(update.summary, "Rivers now flow downhill.");
  EXPECT_EQ(update.image_url,
            "https://cdn.vintagestory.at/blog/rivers.jpg?w=640");
  EXPECT_EQ(update.category, "development");
  // About 18 hours before the other two, hence last in a newest-first list.
  EXPECT_EQ(base::FormatRFC3339(update.published_at), "2024-12-10T14:30:00Z");
}

TEST(ParseFeedTest, RefusesUnusableFeeds) {
  // The bodies fail at different stages: the XML parser, the reference check (twice), the
  // character check, and finally Parse itself. The last one is well formed with a good title and
  // date, and is unusable only because its link is on another host.
  struct Case {
    std::string name, body, text;
  } cases[] = {
      {"malformed", "<rss><channel><item></channel></rss>",
       "decode official news feed: invalid official news feed: "},
      {"unknown entity", FeedWith("<item><title>&nbsp;</title></item>"),
       "invalid character entity &nbsp;"},
      {"bad character reference", FeedWith("<item><title>&#0;</title></item>"),
       "invalid character entity &#0;"},
      {"invalid UTF-8", FeedWith("<item><title>\xff</title></item>"),
       "invalid UTF-8"},
      {"no usable post",
       FeedWith(
           "<item><title>x</title><link>https://elsewhere.example/blog.html/"
           "news/a/</link><pubDate>Mon, 06 Jan 2025 12:00:00 "
           "+0000</pubDate></item>"),
       "official news feed contained no usable posts: invalid official news "
       "feed"},
  };
  for (const Case& c : cases) {
    auto items = Parse(c.body);
    ASSERT_FALSE(items) << c.name;
    // Whatever the stage, callers see the same sentinel; only the text tells the causes apart.
    EXPECT_TRUE(base::Is(items.error(), kErrInvalidOfficialNewsFeed)) << c.name;
    EXPECT_NE(items.error().Text().find(c.text), std::string::npos)
        << c.name << ": " << items.error().Text();
  }
}

TEST(ParseFeedTest, NeverExpandsDeclaredEntitiesNorLoadsExternalOnes) {
  // Using a declared entity is refused at once, without expanding it.
  auto bomb = Parse(fixtures::Read("entity_bomb.xml"));
  // The message names "&lol9;" because ResolveEntities refuses the reference by name, having no
  // table of declared entities to look it up in.
  ASSERT_FALSE(bomb);
  EXPECT_TRUE(base::Is(bomb.error(), kErrInvalidOfficialNewsFeed));
  EXPECT_NE(bomb.error().Text().find("&lol9;"), std::string::npos);

  // Declarations alone, the external one included, change nothing.
  std::string declared(fixtures::Read("entity_bomb.xml"));
  // Swaps only the six characters of the reference and leaves the declarations in place. The
  // fixture must contain "&lol9;": if find came back with npos, replace would throw.
  declared.replace(declared.find("&lol9;"), 6, "Plain &amp; simple");
  auto items = Parse(declared);
  ASSERT_TRUE(items) << items.error().Text();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].title, "Plain & simple");

  std::string external(fixtures::Read("entity_bomb.xml"));
  external.replace(external.find("&lol9;"), 6, "&secret;");
  auto leaked = Parse(external);
  ASSERT_FALSE(leaked);
  // The refusal quotes just the name of the reference, so no content from outside the document can
  // turn up in the message.
  EXPECT_EQ(leaked.error().Text().find("root:"), std::string::npos);
}

TEST(DecodeFeedTest, ResolvesTextCDATAAndReferences) {
  // The two titles show that a repeated element replaces the earlier text and is not appended to
  // it. The first title's content is therefore checked separately below.
  auto entries = DecodeFeed(
      FeedWith("<item><title>A &lt;b&gt; &#x263A;&#9731; <![CDATA[&amp; "
               "<raw>]]><sub>not "
               "mine</sub>&apos;&quot;</title><title>second title wins</title>"
               "<pubDate>p</pubDate></item><item/>"));
  ASSERT_TRUE(entries) << entries.error().Text();
  // An empty "<item/>" still gives an entry, with empty fields; dropping it is left to Normalize.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].title, "second title wins");
  EXPECT_EQ((*entries)[0].pub_date, "p");
  EXPECT_EQ((*entries)[1].title, "");

  auto first =
      DecodeFeed(FeedWith("<item><title>A &lt;b&gt; &#x263A;&#9731; "
                          "<![CDATA[&amp; <raw>]]><sub>not "
                          "mine</sub>&apos;&quot;</title></item>"));
  ASSERT_TRUE(first);
  // "&lt;b&gt;" and both numeric references are resolved, the CDATA keeps its "&amp;" and "<raw>"
  // literally, and the text in "<sub>" is missing because it belongs to a nested element. Text
  // after that element is still collected.
  EXPECT_EQ((*first)[0].title, "A <b> \u263A\u2603 &amp; <raw>'\"");
}

TEST(ParseDescriptionTest, ReadsTextImagesAndLinks) {
  // In the image case the first address is on the wrong host, so the second wins; its host is
  // rewritten in small letters without the port 8443, and its fragment is kept. In the link case
  // the later link elsewhere does not clear "b/". "&nbsp;" works here since HTML defines it,
  // though the XML step refuses it.
  struct Case {
    std::string name, html, summary, image, article;
  } cases[] = {
      {"script and style are skipped",
       "<p>one</p><script>two()</script><style>.three{}</style>four",
       "one four", "", ""},
      {"the first image on the media host wins",
       "<img src='https://elsewhere.example/a.png'>"
       "<img src='https://CDN.vintagestory.at:8443/b.png#x'>"
       "<img src='https://cdn.vintagestory.at/c.png'>",
       "", "https://cdn.vintagestory.at/b.png#x", ""},
      {"protocol-relative images become https",
       "<img src=' //cdn.vintagestory.at/d.png '>", "",
       "https://cdn.vintagestory.at/d.png", ""},
      {"images with user information are refused",
       "<img src='https://u:p@cdn.vintagestory.at/e.png'>"
       "<img src='http://cdn.vintagestory.at/f.png'>",
       "", "", ""},
      {"the last article link wins",
       "<a href='" + Article("a/") + "'>a</a> <a href='" + Article("b/") +
           "'>b</a> <a href='https://elsewhere.example/'>c</a>",
       "a b c", "", Article("b/")},
      {"character references and white space",
       "&amp;&nbsp;x\n\t<br/>y&#x20;&#32;z", "& x y z", "", ""},
  };
  for (const Case& c : cases) {
    // Uses the default website host, so article links must be on the official site.
    Description d = ParseDescription(c.html);
    EXPECT_EQ(d.summary, c.summary) << c.name;
    EXPECT_EQ(d.image_url, c.image) << c.name;
    EXPECT_EQ(d.article_url, c.article) << c.name;
  }
}

TEST(ParseDescriptionTest, CutsTheSummaryAt320Characters) {
  std::string exact(320, 'a');
  // Exactly at the limit, so nothing is cut and no ellipsis is added.
  EXPECT_EQ(ParseDescription(exact).summary, exact);

  std::string longer = std::string(319, 'a') + " b";  // 321 characters
  // The cut after 320 characters leaves 319 letters and a space. The space is trimmed, so the
  // result is 320 characters long with its ellipsis.
  EXPECT_EQ(ParseDescription(longer).summary, std::string(319, 'a') + "\u2026");

  // Characters, not bytes, are counted.
  std::string wide;
  // Each of these takes two bytes, 642 in all. Counting bytes would cut after 160 characters.
  for (int i = 0; i < 321; ++i) wide += "\u00e9";
  std::string want;
  for (int i = 0; i < 320; ++i) want += "\u00e9";
  EXPECT_EQ(Truncate(wide, 320), want + "\u2026");
  EXPECT_EQ(Truncate("ab", 2), "ab");
}

TEST(CanonicalArticleUrlTest, AcceptsOnlyBlogArticles) {
  // The accepted rows show the trimming, the rewritten host and the dropped port, with the end of
  // the path left as given. Among the refused rows, "%6E" decodes to "n" but is compared
  // undecoded, "vintagestory.at.example" shows that the whole host must match, and "%zz" is not a
  // valid escape.
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {" https://www.vintagestory.at/blog.html/news/a-r1/ ",
       "https://www.vintagestory.at/blog.html/news/a-r1/"},
      {"https://WWW.VINTAGESTORY.AT:8443/blog.html/news/a-r1",
       "https://www.vintagestory.at/blog.html/news/a-r1"},
      {"http://www.vintagestory.at/blog.html/news/a-r1/", ""},
      {"https://www.vintagestory.at/blog.html/news", ""},
      {"https://www.vintagestory.at/blog.html/%6Eews/a/", ""},
      {"https://www.vintagestory.at/blog.html/news/a/?page=2", ""},
      {"https://www.vintagestory.at/blog.html/news/a/#c", ""},
      {"https://u@www.vintagestory.at/blog.html/news/a/", ""},
      {"https://vintagestory.at.example/blog.html/news/a/", ""},
      {"/blog.html/news/a/", ""},
      {"https://www.vintagestory.at/blog.html/news/%zz", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalArticleUrl(c.in), c.want) << c.in;
    // Keeps the yes-or-no check in step with the canonical form.
    EXPECT_EQ(IsOfficialArticleUrl(c.in), !c.want.empty()) << c.in;
  }
}

TEST(CanonicalArticleUrlTest, AWebsiteHostWithAPortTakesOnlyThatPort) {
  // A configured port makes the rule strict: an address with no port or with port 9 is refused,
  // although a host configured without a port would take either.
  constexpr std::string_view kFake = "127.0.0.1:8443";
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"https://127.0.0.1:8443/blog.html/news/a/",
       "https://127.0.0.1:8443/blog.html/news/a/"},
      {"https://127.0.0.1/blog.html/news/a/", ""},
      {"https://127.0.0.1:9/blog.html/news/a/", ""},
      {"https://www.vintagestory.at/blog.html/news/a/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalArticleUrl(c.in, kFake), c.want) << c.in;
    EXPECT_EQ(IsOfficialArticleUrl(c.in, kFake), !c.want.empty()) << c.in;
  }
  // Shows that Parse passes the host on to Normalize. The entry has no description, so its address
  // can come only from the link, and under the default host the feed would have no usable post.
  auto items = Parse(
      "<rss><channel><item><title>Update</title>"
      "<link>https://127.0.0.1:8443/blog.html/news/update-r1/</link>"
      "<pubDate>Mon, 02 Jan 2006 15:04:05 +0000</pubDate></item>"
      "</channel></rss>",
      kFake);
  ASSERT_TRUE(items) << items.error().Text();
  EXPECT_EQ(items->at(0).url,
            "https://127.0.0.1:8443/blog.html/news/update-r1/");
}

TEST(CategoryOfTest, ReadsTheTitle) {
  // "  V1.2 stable" needs both the trimming and the lower case. "vv1.2" loses one "v" and then
  // starts with a letter, so it is news; "1 year of rivers" has a digit first but no dot in that
  // word.
  struct Case {
    std::string_view title, want;
  } cases[] = {
      {"Vintage Story DEVELOPMENT UPDATE #3", "development"},
      {"v1.21.0 is here", "release"},
      {"1.20.4-rc.1", "release"},
      {"  V1.2 stable", "release"},
      {"1 year of rivers", "news"},
      {"vv1.2", "news"},
      {"Winter sale", "news"},
      {"", "news"},
  };
  for (const Case& c : cases) EXPECT_EQ(CategoryOf(c.title), c.want) << c.title;
}

TEST(ParseRSSDateTest, ReadsBothRFC1123Forms) {
  // Offsets are subtracted to reach UTC: 15:30 at +0100 is 14:30, at -0030 it is 16:00, and
  // "GMT+2" gives 13:30. Day and month names may be in any case, but the zone name "utc" may not.
  // The date must exist, so 30 February and hour 24 are unreadable, and nothing may follow the
  // zone.
  struct Case {
    std::string_view in, want;  // empty: unreadable
  } cases[] = {
      {"Tue, 10 Dec 2024 15:30:00 +0100", "2024-12-10T14:30:00Z"},
      {" tue, 10 DEC 2024 15:30:00 -0030 ", "2024-12-10T16:00:00Z"},
      {"Tue,  10 Dec 2024  9:05:07 +0000", "2024-12-10T09:05:07Z"},
      {"Tue, 10 Dec 2024 15:30:00.25 +0000", "2024-12-10T15:30:00Z"},
      {"Tue, 10 Dec 2024 15:30:00 GMT", "2024-12-10T15:30:00Z"},
      {"Tue, 10 Dec 2024 15:30:00 UTC", "2024-12-10T15:30:00Z"},
      {"Tue, 10 Dec 2024 15:30:00 GMT+2", "2024-12-10T13:30:00Z"},
      {"Tue, 10 Dec 2024 15:30:00 XYZ", "2024-12-10T15:30:00Z"},
      {"Tue, 5 Dec 2024 15:30:00 +0000", ""},
      {"Tue, 10 Dec 2024 15:30:00", ""},
      {"Tue, 30 Feb 2024 15:30:00 +0000", ""},
      {"Tue, 10 Dec 2024 24:00:00 +0000", ""},
      {"Tue, 10 Dec 24 15:30:00 +0000", ""},
      {"Tue, 10 Dec 2024 15:30:00 +0a00", ""},
      {"Tue, 10 Dec 2024 15:30:00 utc", ""},
      {"Tue, 10 Dec 2024 15:30:00 +0000 extra", ""},
      {"2024-12-10T15:30:00Z", ""},
      {"Fri, 31 Dec 9999 23:59:59 +0000", ""},  // beyond what a time holds
      {"Fri, 01 Jan 0001 00:00:00 +0000", ""},
  };
  for (const Case& c : cases) {
    auto t = ParseRSSDate(c.in);
    // An unreadable date is turned into an empty string, so one comparison serves both kinds of
    // row.
    EXPECT_EQ(t ? base::FormatRFC3339(*t) : "", c.want) << c.in;
  }
}

}  // namespace
}  // namespace velquist::news
