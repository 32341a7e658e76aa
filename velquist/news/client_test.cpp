/*
 * Drives the news client end to end against loopback fake servers, from request headers through
 * retries and fallback to the joined error. A test registers its routes, starts the server, points
 * a client at its base URL and calls List, then checks both the returned items or error and the
 * requests the server recorded. Those request counts show how often the blog feed was tried and
 * whether the forum feed was reached. Waits are cut to milliseconds so that retried failures stay
 * quick.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/context.hpp"
#include "testing/fake_server.hpp"
#include "velquist/news/news.hpp"
#include "velquist/news/news_testing.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace velquist::news {
namespace {

using testsupport::FakeServer;
using testsupport::Respond;
using testsupport::Sequence;

constexpr std::string_view kRSS = "application/rss+xml";

// Retries as wired, with waits short enough for a test.
constexpr vshttp::RetryPolicy kQuickRetry{3, std::chrono::milliseconds(1),
                                          std::chrono::milliseconds(2),
                                          std::chrono::milliseconds(5)};

// Hands the client an HTTP client from outside, so the redirect rule of the client's own one is
// not in play; the redirect test builds its Client directly for that reason. The server must be
// started first, because its base URL is read here.
Client ClientFor(const FakeServer& server, std::string_view user_agent = "") {
  Client client({.base_url = server.BaseUrl(),
                 .http = vshttp::DefaultClient(std::chrono::seconds(15)),
                 .user_agent = std::string(user_agent)});
  client.SetRetryPolicy(kQuickRetry);
  return client;
}

// Compares the path alone, so a blog request counts although its target ends in "?rss=1". Each
// comparison adds 0 or 1.
size_t RequestsTo(const FakeServer& server, std::string_view path) {
  size_t n = 0;
  for (const auto& r : server.Requests()) n += r.path == path;
  return n;
}

TEST(NewsClientTest, ReadsTheBlogFeedWithItsHeaders) {
  FakeServer server;
  server.Get("/blog.html/",
             Respond(200, fixtures::Read("blog.xml"), std::string(kRSS)));
  server.Start();
  Client client = ClientFor(server, "Kestrune/1.0 (+https://example.org)");

  auto items = client.List(base::Context::Background());
  ASSERT_TRUE(items) << items.error().Text();
  EXPECT_EQ(items->size(), 3u);
  // A usable blog feed ends the work: one recorded request means neither a retry nor a visit to
  // the forum.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/blog.html/?rss=1");
  EXPECT_EQ(requests[0].Header("User-Agent"),
            "Kestrune/1.0 (+https://example.org)");
  EXPECT_EQ(requests[0].Header("Accept"),
            "application/rss+xml, application/xml;q=0.9");
}

TEST(NewsClientTest, BlankUserAgentBecomesTheLibraryName) {
  // White space alone counts as blank, not just an empty string. No server is needed here, as only
  // the configured values are read.
  EXPECT_EQ(Client({.user_agent = " \t"}).UserAgent(), "velquist");
  EXPECT_EQ(Client().PrimaryUrl(),
            "https://www.vintagestory.at/blog.html/?rss=1");
  EXPECT_EQ(Client().FallbackUrl(),
            "https://www.vintagestory.at/forums/forum/7-news.xml/");
}

TEST(NewsClientTest, FallsBackToTheForumAfterTheBlogFailsThreeTimes) {
  FakeServer server;
  // A 503 is worth retrying, so it uses up all three attempts of kQuickRetry before the forum gets
  // its single request.
  server.Get("/blog.html/", Respond(503, "busy", "text/plain"));
  server.Get("/forums/forum/7-news.xml/",
             Respond(200, fixtures::Read("forum.xml"), std::string(kRSS)));
  server.Start();

  auto items = ClientFor(server).List(base::Context::Background());
  ASSERT_TRUE(items) << items.error().Text();
  ASSERT_EQ(items->size(), 1u);
  // The address is a blog article although the item came from the forum feed: Normalize accepts no
  // other kind, whichever feed supplied the entry.
  EXPECT_EQ((*items)[0].id,
            "https://www.vintagestory.at/blog.html/news/v1210-r500/");
  EXPECT_EQ((*items)[0].category, "news");  // "forum post: ..." is no version
  EXPECT_EQ(RequestsTo(server, "/blog.html/"), 3u);
  EXPECT_EQ(RequestsTo(server, "/forums/forum/7-news.xml/"), 1u);
}

TEST(NewsClientTest, RedirectAwayFromTheOfficialSiteIsANetworkFailure) {
  FakeServer elsewhere;
  // A valid feed waits behind the redirect, so following it would succeed and return the blog
  // fixture's posts. The forum item's address below therefore proves that the redirect was refused
  // and the fallback used.
  elsewhere.Get(".*",
                Respond(200, fixtures::Read("blog.xml"), std::string(kRSS)));
  elsewhere.Start();
  FakeServer server;
  server.Get("/blog.html/",
             Respond(302, "", "text/plain",
                     {{"Location", elsewhere.BaseUrl() + "/blog.xml"}}));
  server.Get("/forums/forum/7-news.xml/",
             Respond(200, fixtures::Read("forum.xml"), std::string(kRSS)));
  server.Start();
  // The client's own HTTP client carries the redirect rule.
  Client client({.base_url = server.BaseUrl()});
  client.SetRetryPolicy(kQuickRetry);

  auto items = client.List(base::Context::Background());
  ASSERT_TRUE(items) << items.error().Text();
  EXPECT_EQ((*items)[0].id,
            "https://www.vintagestory.at/blog.html/news/v1210-r500/");
  EXPECT_EQ(RequestsTo(server, "/blog.html/"), 3u);  // retried like one
  // Zero requests show that the refusal comes before the target is contacted, not after its answer
  // is read.
  EXPECT_EQ(elsewhere.RequestCount(), 0u);

  // Above, the forum's success hides the redirect failure. Here every path redirects, so both
  // feeds fail and the error itself can be examined.
  FakeServer down;
  down.Get(".*", Respond(302, "", "text/plain",
                         {{"Location", elsewhere.BaseUrl() + "/"}}));
  down.Start();
  Client refused({.base_url = down.BaseUrl()});
  refused.SetRetryPolicy(kQuickRetry);
  auto failed = refused.List(base::Context::Background());
  ASSERT_FALSE(failed);
  const auto* api = base::As<vshttp::ApiError>(failed.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->kind, "network");
  EXPECT_TRUE(api->retryable);
  EXPECT_NE(failed.error().Text().find(
                "official news redirected to an untrusted URL"),
            std::string::npos)
      << failed.error().Text();
}

TEST(NewsClientTest, BothFeedsFailingJoinsTheirFailures) {
  FakeServer server;
  // The two feeds fail in different ways, one with status 200 and broken XML, the other with a
  // 404, so each part of the joined error can be told apart.
  server.Get("/blog.html/", Respond(200, "<rss><channel>", std::string(kRSS)));
  server.Get("/forums/forum/7-news.xml/", Respond(404, "gone", "text/plain"));
  server.Start();
  std::string base = server.BaseUrl();

  auto items = ClientFor(server).List(base::Context::Background());
  ASSERT_FALSE(items);
  const base::Error& err = items.error();
  std::string blog_text = "news: fetch feed: GET " + base +
                          "/blog.html/?rss=1: decode official news feed: "
                          "invalid official news feed: ";
  std::string forum_text = "news: fetch feed: GET " + base +
                           "/forums/forum/7-news.xml/: unexpected HTTP status "
                           "404 Not Found";
  // Only the start is compared for the blog, since the XML parser's own detail follows it. The
  // forum's failure comes last, after a line break, so its text can be matched to the end.
  EXPECT_TRUE(err.Text().starts_with("official news unavailable: " + blog_text))
      << err.Text();
  EXPECT_TRUE(err.Text().ends_with("\n" + forum_text)) << err.Text();
  // One error matches all three: the overall failure, the blog's cause and the forum's cause.
  // Callers can test for any of them without reading the text.
  EXPECT_TRUE(base::Is(err, kErrOfficialNewsUnavailable));
  EXPECT_TRUE(base::Is(err, kErrInvalidOfficialNewsFeed));
  EXPECT_TRUE(base::Is(err, vshttp::kErrNotFound));

  // Both failures are in the tree, and the lookup yields the blog's, which was joined first.
  const auto* blog = base::As<vshttp::ApiError>(err);
  ASSERT_NE(blog, nullptr);
  EXPECT_EQ(blog->kind, "invalid_response");
  EXPECT_EQ(blog->endpoint, base + "/blog.html/?rss=1");  // query kept
  EXPECT_EQ(blog->status_code, 200);
  EXPECT_EQ(blog->content_type, kRSS);
  // "<rss>" is 5 bytes and "<channel>" is 9, which makes 14.
  EXPECT_EQ(blog->body_size, 14);
  EXPECT_TRUE(blog->legacy.SameAs(kErrInvalidOfficialNewsFeed));
}

TEST(NewsClientTest, OversizedFeedCountsAsInvalid) {
  FakeServer server;
  // One byte over the limit. Blank text would be refused as XML too, so it is the
  // kErrResponseTooLarge check below that ties the failure to the size.
  server.Get("/blog.html/",
             Respond(200, std::string(kFeedLimit + 1, ' '), std::string(kRSS)));
  server.Get("/forums/forum/7-news.xml/", Respond(500, "down", "text/plain"));
  server.Start();

  auto items = ClientFor(server).List(base::Context::Background());
  ASSERT_FALSE(items);
  EXPECT_TRUE(base::Is(items.error(), kErrInvalidOfficialNewsFeed));
  EXPECT_TRUE(base::Is(items.error(), vshttp::kErrResponseTooLarge));
  EXPECT_TRUE(base::Is(items.error(), vshttp::kErrServerError));
}

TEST(NewsClientTest, CancelledCallerDoesNotTryTheForum) {
  FakeServer server;
  server.Get("/blog.html/", Respond(503, "busy", "text/plain"));
  server.Get("/forums/forum/7-news.xml/",
             Respond(200, fixtures::Read("forum.xml"), std::string(kRSS)));
  server.Start();
  // The context is cancelled before List starts. The forum would answer with a good feed, so
  // falling back would turn the cancellation into a success; the count of zero at the end rules
  // that out.
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();

  auto items = ClientFor(server).List(ctx);
  ASSERT_FALSE(items);
  const auto* api = base::As<vshttp::ApiError>(items.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->kind, "cancelled");
  EXPECT_TRUE(api->legacy.SameAs(kErrOfficialNewsUnavailable));
  EXPECT_EQ(RequestsTo(server, "/forums/forum/7-news.xml/"), 0u);
}

}  // namespace
}  // namespace velquist::news
