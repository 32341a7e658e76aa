// The news service over the real road: the feed client against a loopback
// HTTPS fake, the cache file and the SQLite store, with an injected clock.
#include "internal/platform/vintagestory/news_source.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "internal/errs/errs.hpp"
#include "internal/news/service.hpp"
#include "internal/platform/newscache/newscache.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/news_rows.hpp"
#include "testing/fake_server.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"
#include "testing/testdata.hpp"

namespace kestrune::platform::vintagestory {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeServer;

constexpr char kUserAgent[] =
    "Kestrune/0.5.6 (+https://github.com/kestrune/kestrune-launcher)";
constexpr velquist::vshttp::RetryPolicy kQuickRetry{3, 1ms, 2ms, 5ms};

// Serves as both the link in the feed and the expected item id, so the tests rely on the two being
// equal.
std::string PostId(int n) {
  return fmt::format("https://www.vintagestory.at/blog.html/news/post-{}/", n);
}

// Post n is published n minutes after 10:00, so the newest comes first.
std::string FeedOf(int posts) {
  // Posts are written oldest first, so the newest-first order the tests expect has to come from
  // the code that reads the feed. The post number is also the minute, which limits a feed to 60
  // posts: the last, number 59, is dated 10:59.
  std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>";
  for (int n = 0; n < posts; ++n) {
    xml += fmt::format(
        "<item><title>Post {0}</title><link>{1}</link>"
        "<description>Text {0}</description>"
        "<pubDate>Tue, 10 Dec 2024 10:{0:02}:00 +0000</pubDate></item>",
        n, PostId(n));
  }
  return xml + "</channel></rss>";
}

// From the newest post down to `first`.
std::vector<std::string> PostIds(int posts, int first = 0) {
  std::vector<std::string> ids;
  // PostIds(5, 3) gives posts 4 and 3, and PostIds(3) gives 2, 1 and 0. `first` itself is
  // included.
  for (int n = posts - 1; n >= first; --n) ids.push_back(PostId(n));
  return ids;
}

std::vector<std::string> IdsOf(const std::vector<news::Item>& items) {
  std::vector<std::string> ids;
  for (const news::Item& item : items) ids.push_back(item.id);
  return ids;
}

// The official website's feeds on 127.0.0.1; the blog serves `feed`, or
// 503 when it is empty, and the forum is always down.
class FakeWebsite {
 public:
  FakeWebsite() : server_(testsupport::Scheme::kHttps) {
    // Both routes are registered before the server starts. The blog handler reads the feed on each
    // request, so Serve can change the reply while the server is running.
    server_.Get("/blog.html/",
                [this](const httplib::Request&, httplib::Response& res) {
                  // Requests are handled on the server's own threads while the test thread may
                  // call Serve, so both sides take the lock.
                  std::scoped_lock lock(mu_);
                  if (feed_.empty()) {
                    res.status = 503;
                    return;
                  }
                  res.set_content(feed_, "application/rss+xml");
                });
    server_.Get("/forums/forum/7-news.xml/", testsupport::Respond(503, ""));
    server_.Start();
  }

  void Serve(std::string feed) {
    std::scoped_lock lock(mu_);
    feed_ = std::move(feed);
  }
  // Counts requests to both routes. Tests compare the count before and after a call instead of
  // resetting it.
  size_t Hits() const { return server_.RequestCount(); }
  const FakeServer& server() const { return server_; }

  velquist::news::Client Client() const {
    velquist::vshttp::ClientOptions options;
    options.timeout = 15s;
    options.extra_ca_pem = server_.CertificatePEM();
    velquist::news::Client client({.base_url = server_.BaseUrl(),
                                   .http = velquist::vshttp::Client(options),
                                   .user_agent = std::string(kUserAgent)});
    // Waits of a few milliseconds keep the tests quick when the feed answers 503.
    client.SetRetryPolicy(kQuickRetry);
    return client;
  }

 private:
  FakeServer server_;
  std::mutex mu_;
  std::string feed_;
};

class NewsRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test opens a database in its own temporary directory, so no known or seen items carry
    // over from another test.
    auto db = sqlite::Database::Open(dir_ / "kestrune.db");
    ASSERT_TRUE(db) << db.error().Text();
    state_ = std::make_unique<sqlite::NewsRows>(*db);
  }

  std::filesystem::path CachePath() const {
    return dir_.path() / "cache" / "news.json";
  }

  testsupport::TempDir dir_;
  // Members are initialised in the order they are declared: the directory and the site must come
  // before the source and the cache, which are built from them.
  FakeWebsite site_;
  NewsSource source_{site_.Client()};
  newscache::Cache cache_{CachePath()};
  std::unique_ptr<sqlite::NewsRows> state_;
  base::Time now_ = *base::ParseRFC3339("2026-12-31T12:00:00Z");
  base::Context ctx_;

  std::unique_ptr<news::Service> NewService() {
    // The clock reads now_ on each call, so a test moves the service's time simply by changing
    // now_.
    return std::make_unique<news::Service>(source_, cache_, *state_,
                                           [this] { return now_; });
  }
};

// Runs one service through a chain of syncs. Each step starts from the cache, the known items and
// the clock that the step before it left, so steps cannot be reordered or removed on their own.
TEST_F(NewsRoadTest, CachesForAnHourAndReportsWhatIsNew) {
  auto service = NewService();
  struct Step {
    const char* what;
    // Added to the clock before the sync, and may be negative: the step that goes back two hours
    // leaves the cache dated in the future, which must cause a fetch.
    base::Duration advance;
    int posts;  // what the blog serves from this step on; 0 keeps it
    bool force;
    std::vector<std::string> mark_seen;  // before the sync
    bool want_fetch;
    // Ids that this sync reports for the first time. The very first sync reports none, although it
    // caches three items.
    std::vector<std::string> want_new;
    int want_unread;
    size_t want_cached;
  } steps[] = {
      {"first sync ever", 0s, 3, false, {}, true, {}, 0, 3},
      {"within the hour", 59min, 0, false, {}, false, {}, 0, 3},
      {"forced", 0s, 0, true, {}, true, {}, 0, 3},
      {"two new at the top", 1h, 5, false, {}, true, PostIds(5, 3), 2, 5},
      {"the next sync", 1min, 0, true, {}, true, {}, 2, 5},
      {"seen", 1min, 0, false, PostIds(5, 3), false, {}, 0, 5},
      {"fetched in the future", -2h, 0, false, {}, true, {}, 0, 5},
      {"60 items", 0s, 60, true, {}, true, PostIds(60, 10), 50, 50},
  };
  // The clock starts at 12:00. At 12:59 the cache is still used, then a forced sync at the same
  // minute renews it. One hour later, at 13:59, the sync fetches again, so a cache exactly one
  // hour old is already stale. Posts 4 and 3 are new there, and they stay unread until they are
  // marked as seen at 14:01.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    now_ += step.advance;
    if (step.posts > 0) site_.Serve(FeedOf(step.posts));
    if (!step.mark_seen.empty()) {
      ASSERT_TRUE(service->MarkSeen(ctx_, step.mark_seen));
    }
    // Taken just before the sync, so that the difference belongs to this step alone.
    const size_t hits = site_.Hits();

    auto feed = service->Sync(ctx_, step.force);
    ASSERT_TRUE(feed) << feed.error().Text();
    // One request per fetch: while the blog answers, the forum feed is not asked.
    EXPECT_EQ(site_.Hits() - hits, step.want_fetch ? 1u : 0u);
    EXPECT_EQ(IdsOf(feed->new_items), step.want_new);
    EXPECT_EQ(feed->unread_count, step.want_unread);
    EXPECT_FALSE(feed->refresh_failed);
    EXPECT_EQ(feed->items.size(), step.want_cached);
    // Reads the file back to prove that what the service returned is also what it stored, items
    // and fetch time alike.
    auto cached = cache_.Load();
    ASSERT_TRUE(cached) << cached.error().Text();
    EXPECT_EQ(cached->items, feed->items);
    EXPECT_EQ(cached->fetched_at, feed->fetched_at);
    // Without a fetch the time stays that of an earlier step, so it is compared with the clock
    // only after one.
    if (step.want_fetch) {
      EXPECT_EQ(feed->fetched_at, now_);
    }
  }

  // The first sync made every item known and seen.
  auto state = state_->LoadNewsState(ctx_);
  // Two checks in one: the load succeeded, and there is a stored state.
  ASSERT_TRUE(state && *state);
  // Posts 0 to 4 were known before the last step, which adds the 50 newest of 60, posts 10 to 59.
  // Posts 5 to 9 fall outside those 50 and never become known, which makes 55.
  EXPECT_EQ((*state)->known_item_ids.size(), 55u);
  for (const auto& request : site_.server().Requests()) {
    EXPECT_EQ(request.Header("User-Agent"), kUserAgent);
  }
}

// After a good first sync both feeds go down, and the service must fall back on what it cached
// instead of failing.
TEST_F(NewsRoadTest, FeedDownServesAValidCache) {
  site_.Serve(FeedOf(2));
  auto service = NewService();
  ASSERT_TRUE(service->Sync(ctx_, false));
  // Kept before the clock moves, to show later that the failed refresh did not renew the cache's
  // date.
  const base::Time fetched = now_;

  site_.Serve("");
  // Two hours take the cache past its hour, so an unforced sync does try the feed.
  now_ += 2h;
  testsupport::LogRecorder log;
  auto feed = service->Sync(ctx_, false);
  ASSERT_TRUE(feed) << feed.error().Text();
  EXPECT_TRUE(feed->refresh_failed);
  EXPECT_EQ(IdsOf(feed->items), PostIds(2));
  EXPECT_EQ(feed->fetched_at, fetched);
  EXPECT_TRUE(log.Contains(base::log::kWarn,
                           "official news refresh failed; using cache"));
}

// The cached item has no title. The file is dated one minute before the clock, so its age is no
// reason to reject it, and as the site has no feed to serve, the sync ends in an error.
TEST_F(NewsRoadTest, CacheItemWithoutTitleCountsAsNoCache) {
  // No sync has run yet, so the cache directory is created here before the file is written.
  std::filesystem::create_directories(CachePath().parent_path());
  std::ofstream(CachePath())
      << R"({"items":[{"id":"https://www.vintagestory.at/blog.html/news/a/","url":"https://www.vintagestory.at/blog.html/news/a/","publishedAt":"2026-12-31T11:00:00Z"}],"fetchedAt":"2026-12-31T11:59:00Z"})";
  auto feed = NewService()->Sync(ctx_, false);
  ASSERT_FALSE(feed);
  EXPECT_EQ(feed.error().Text(),
            "NEWS_UNAVAILABLE: Unable to load Vintage Story news");
}

// Reads a recorded blog feed twice, once through the adapter and once through the library's
// client, and compares the two lists item by item. A field lost in copying would show as a
// difference.
TEST(NewsSourceTest, CopiesTheFixtureItemsAndKnowsOfficialArticles) {
  FakeWebsite site;
  site.Serve(testsupport::ReadTestData(KST_NEWS_TESTDATA, "blog.xml"));
  NewsSource source(site.Client());
  auto items = source.List(base::Context::Background());
  ASSERT_TRUE(items) << items.error().Text();
  auto want = site.Client().List(base::Context::Background());
  ASSERT_TRUE(want) << want.error().Text();
  // Asserted rather than expected, because the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(items->size(), want->size());
  for (size_t i = 0; i < want->size(); ++i) {
    const velquist::news::Item& w = (*want)[i];
    EXPECT_EQ((*items)[i],
              (news::Item{w.id, w.title, w.url, w.summary, w.image_url,
                          w.published_at, w.category}));
  }
  const news::Item& first = items->front();
  EXPECT_FALSE(first.image_url.empty() && first.summary.empty());
  EXPECT_TRUE(source.IsOfficialArticleUrl(first.url));
  // The path has the right form and only the host differs, so it is the host check that must
  // refuse it.
  EXPECT_FALSE(
      source.IsOfficialArticleUrl("https://example.org/blog.html/news/x/"));
}

}  // namespace
}  // namespace kestrune::platform::vintagestory
