/*
 * Runs the server list client against a local fake HTTP server and checks both what it returns and
 * how many requests it sends. ClientFor wires a client to the fake server, a clock the test moves
 * by hand and a retry policy with very short waits. The listing tests cover caching, shared
 * fetches and failed refetches; the detail tests cover link resolution, identifier encoding and
 * failure kinds. Request counts are the evidence that an answer came from the cache, was refused
 * before sending or was not retried.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "testing/fake_server.hpp"
#include "velquist/servers/servers.hpp"
#include "velquist/servers/servers_testing.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace velquist::servers {
namespace {

using std::chrono::seconds;
using testsupport::FakeServer;
using testsupport::Respond;
using testsupport::Sequence;

// Waits of a few milliseconds keep a test that meets a retry fast.
constexpr vshttp::RetryPolicy kQuickRetry{3, std::chrono::milliseconds(1),
                                          std::chrono::milliseconds(2),
                                          std::chrono::milliseconds(5)};

// A clock that moves only when the test moves it.
struct FakeClock {
  // Held by shared pointer, so the client's reader and the test's clock see the same time. The
  // reader also stays valid after the FakeClock itself is gone, as with ClientFor's default
  // argument.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  Client::Clock Reader() const {
    return [now = now] { return *now; };
  }
  // Const, because only the shared time point changes, not the pointer.
  void Advance(std::chrono::steady_clock::duration d) const { *now += d; }
};

// The client holds a lock, so it stays where it was made.
std::unique_ptr<Client> ClientFor(const FakeServer& server,
                                  const FakeClock& clock = {}) {
  // The base address ends in a slash, so detail addresses are joined from "/" and "/s/", and the
  // failure texts below show the endpoint with that slash.
  auto client = std::make_unique<Client>(
      vshttp::Options{.base_url = server.BaseUrl() + "/",
                      .http = vshttp::DefaultClient(seconds(15))},
      clock.Reader());
  client->SetRetryPolicy(kQuickRetry);
  return client;
}

// When the error is of another type the check fails and an empty ApiError comes back, so the test
// goes on without reading a null pointer. Keep the error alive while using the result.
const vshttp::ApiError& ApiErrorOf(const base::Error& err) {
  static const vshttp::ApiError kNone;
  const auto* api = base::As<vshttp::ApiError>(err);
  EXPECT_NE(api, nullptr) << err.Text();
  return api != nullptr ? *api : kNone;
}

TEST(ServerListTest, CachesTheListingForFiveMinutes) {
  FakeServer server;
  server.Get(
      "/", Respond(200, fixtures::Read("sectioned_listing.html"), "text/html"));
  server.Start();
  FakeClock clock;
  auto client = ClientFor(server, clock);
  auto ctx = base::Context::Background();

  auto first = client->List(ctx);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->size(), 4u);
  // Relative addresses are made absolute against the listing page.
  EXPECT_EQ((*first)[0].url, server.BaseUrl() + "/s/42");
  EXPECT_EQ((*first)[0].image_url, server.BaseUrl() + "/thumbs/42.png");

  // One second short of the 300 s lifetime: the listing must come from the cache, and the request
  // count stays at one.
  clock.Advance(seconds(299));
  auto cached = client->List(ctx);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *first);
  EXPECT_EQ(server.RequestCount(), 1u);

  // Now exactly 300 s old, which is no longer less than the lifetime, so the client fetches again.
  clock.Advance(seconds(1));
  ASSERT_TRUE(client->List(ctx));
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(ServerListTest, ConcurrentCallersShareOneFetch) {
  constexpr int kCallers = 4;
  // The page is held until every caller is on its way in.
  std::latch calling{kCallers};
  FakeServer server;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    // The first caller is stuck in its fetch until all four have counted down. The others then
    // either wait for the client's lock or arrive later, and in both cases find the listing
    // already stored.
    calling.wait();
    res.set_content(fixtures::Read("plain_listing.html"), "text/html");
  });
  server.Start();
  // The default clock never moves, so the stored listing cannot expire during the test.
  auto client = ClientFor(server);
  std::vector<std::jthread> callers;
  std::atomic<int> listed{0};
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      // Must come before List: counting down after it would leave the handler waiting for a caller
      // that is itself waiting for the reply.
      calling.count_down();
      if (client->List(base::Context::Background())) ++listed;
    });
  }
  // Both counts below are final only once the threads have ended.
  callers.clear();  // joins
  EXPECT_EQ(listed.load(), 4);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(ServerListTest, FailedRefetchReturnsTheFailureNotTheOldListing) {
  FakeServer server;
  // One reply for each List call: a good listing, a page whose server block yields no server, then
  // a 404.
  server.Get(
      "/",
      Sequence({Respond(200, fixtures::Read("plain_listing.html"), "text/html"),
                Respond(200, "<div class='server'></div>", "text/html"),
                Respond(404, "gone", "text/plain")}));
  server.Start();
  FakeClock clock;
  auto client = ClientFor(server, clock);
  auto ctx = base::Context::Background();
  ASSERT_TRUE(client->List(ctx));

  // Past the lifetime, so the client has to fetch and meets the page without servers.
  clock.Advance(seconds(301));
  auto empty = client->List(ctx);
  ASSERT_FALSE(empty);
  const vshttp::ApiError& api = ApiErrorOf(empty.error());
  EXPECT_EQ(api.kind, "invalid_response");
  EXPECT_EQ(api.operation, "servers: list catalog");
  EXPECT_EQ(empty.error().Text(),
            "servers: list catalog: GET " + server.BaseUrl() +
                "/: catalog contained no server listings");
  EXPECT_TRUE(base::Is(empty.error(), kErrInvalidPublicServerCatalog));

  // The clock need not move again: the failed refetch did not renew the fetch time, so the old
  // listing is still stale and this call goes to the server too.
  auto missing = client->List(ctx);
  ASSERT_FALSE(missing);
  EXPECT_EQ(ApiErrorOf(missing.error()).kind, "not_found");
  EXPECT_TRUE(base::Is(missing.error(), kErrPublicServerCatalogUnavailable));
  // Three calls made three requests, so neither failure was retried.
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST(ServerListTest, GetsADetailPage) {
  FakeServer server;
  server.Get("/s/42", Respond(200, fixtures::Read("detail.html"), "text/html"));
  server.Start();
  std::string base = server.BaseUrl();

  auto got = ClientFor(server)->Get(base::Context::Background(), "42");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->id, "42");
  EXPECT_EQ(got->url, base + "/s/42");
  EXPECT_EQ(got->banner_url, base + "/banners/42.jpg");
  // A reference without a leading slash resolves against the page "/s/42", giving "/s/thumb.png";
  // against the endpoint it would give "/thumb.png".
  EXPECT_EQ(got->image_url, base + "/s/thumb.png");
  EXPECT_EQ(got->operator_url, base + "/u/Operator");
  ASSERT_EQ(got->mods.size(), 3u);
  // An absolute address on another host is kept as it is.
  EXPECT_EQ(got->mods[0].url, "https://mods.example/show/mod/1");
  EXPECT_EQ(got->mods[1].url, base + "/show/mod/2");
  EXPECT_EQ(got->mods[2].url, base + "/s/mod3");
}

TEST(ServerListTest, DetailDescriptionOutlivesTheReplyBody) {
  // The parse tree points into the text it was parsed from, and unknown
  // elements are written back by their name as the page spelled it: the
  // document must keep that text after the fetch has dropped the reply.
  FakeServer server;
  server.Get("/s/7", Respond(200,
                             "<h1>Named</h1><div class=text-section>"
                             "<Custom-Element-With-A-Long-Name>x"
                             "</Custom-Element-With-A-Long-Name></div>",
                             "text/html"));
  server.Start();
  auto got = ClientFor(server)->Get(base::Context::Background(), "7");
  ASSERT_TRUE(got) << got.error().Text();
  // The element's name is written in lower case, as an HTML5 parser names it, and is read only
  // after the fetch has returned.
  EXPECT_EQ(got->description_html,
            "<custom-element-with-a-long-name>x"
            "</custom-element-with-a-long-name>");
}

TEST(ServerListTest, EncodesTheIdentifierAsOnePathSegment) {
  FakeServer server;
  // Answers every path, so a wrongly encoded identifier shows up as a wrong target and not as a
  // 404.
  server.Get(".*", Respond(200, "<h1>Named</h1>", "text/html"));
  server.Start();
  auto client = ClientFor(server);

  // "." and ".." need their dots escaped, since cleaning "/s/.." would give "/". In "../42" the
  // escaped slash is enough: "..%2F42" is one ordinary segment, which cleaning leaves alone.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a b;c?d,e@f", "/s/a%20b%3Bc%3Fd%2Ce@f"},
      {"a/b", "/s/a%2Fb"},
      {"/", "/s/%2F"},
      {"../42", "/s/..%2F42"},
      {"42/", "/s/42%2F"},
      {".", "/s/%2E"},
      {"..", "/s/%2E%2E"},
  };
  for (const auto& [id, target] : cases) {
    // The server is shared by all cases, so each one counts from where the last ended.
    size_t before = server.RequestCount();
    auto got = client->Get(base::Context::Background(), id);
    ASSERT_TRUE(got) << id << ": " << got.error().Text();
    EXPECT_EQ(got->url, server.BaseUrl() + std::string(target));
    // Exactly one new request, which makes the last recorded one this case's own.
    ASSERT_EQ(server.RequestCount(), before + 1);
    EXPECT_EQ(server.Requests().back().target, target);
    EXPECT_EQ(got->id, "");  // the page carries none
  }
}

TEST(ServerListTest, RefusesAnEmptyIdentifier) {
  FakeServer server;
  // Any request would get a good page, so the failure can only come from the client's own check.
  server.Get(".*", Respond(200, fixtures::Read("detail.html"), "text/html"));
  server.Start();
  auto client = ClientFor(server);
  auto got = client->Get(base::Context::Background(), "");
  ASSERT_FALSE(got);
  const vshttp::ApiError& api = ApiErrorOf(got.error());
  EXPECT_EQ(api.kind, "validation");
  EXPECT_EQ(api.operation, "servers: get detail");
  EXPECT_TRUE(base::Is(got.error(), kErrPublicServerCatalogUnavailable));
  EXPECT_EQ(server.RequestCount(), 0u);
  // No detail address exists yet, so the text names the endpoint.
  EXPECT_EQ(got.error().Text(), "servers: get detail: GET " +
                                    server.BaseUrl() +
                                    "/: server ID is empty");
}

TEST(ServerListTest, DetailFailuresCarryTheirSentinels) {
  FakeServer server;
  server.Get("/s/404", Respond(404, "missing", "text/plain"));
  // One byte over the page limit, the smallest body that must be refused.
  server.Get("/s/big",
             Respond(200, std::string(kPageLimit + 1, 'x'), "text/html"));
  server.Get("/s/blank", Respond(200, "<p>nothing here</p>", "text/html"));
  server.Start();
  auto client = ClientFor(server);
  auto ctx = base::Context::Background();

  auto missing = client->Get(ctx, "404");
  ASSERT_FALSE(missing);
  EXPECT_EQ(ApiErrorOf(missing.error()).kind, "not_found");
  EXPECT_TRUE(base::Is(missing.error(), kErrPublicServerCatalogUnavailable));

  auto big = client->Get(ctx, "big");
  ASSERT_FALSE(big);
  EXPECT_EQ(ApiErrorOf(big.error()).kind, "response_too_large");
  EXPECT_TRUE(base::Is(big.error(), kErrInvalidPublicServerCatalog));

  // A good status and readable HTML are not enough: a page in which the parser finds no server is
  // an invalid response, and the text names the detail address.
  auto blank = client->Get(ctx, "blank");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "servers: get detail: GET " +
                                      server.BaseUrl() +
                                      "/s/blank: server detail page contained "
                                      "no server");
  EXPECT_TRUE(base::Is(blank.error(), kErrInvalidPublicServerCatalog));
}

TEST(ServerListTest, CancellationDuringBackoffIsUnavailable) {
  FakeServer server;
  server.Get("/", Respond(503, "busy", "text/plain"));
  server.Start();
  auto client = ClientFor(server);
  // Replaces the quick policy: after the 503 the client waits about 30 s, so the 3 s deadline
  // falls inside that wait.
  client->SetRetryPolicy({3, seconds(30), seconds(30), seconds(30)});
  // Long enough for the first answer to come on a loaded machine (a
  // deadline met during the request is a time-out), far below the
  // back-off.
  auto [ctx, cancel] =
      base::Context::WithTimeout(base::Context::Background(), seconds(3));

  auto listed = client->List(ctx);
  ASSERT_FALSE(listed);
  EXPECT_EQ(ApiErrorOf(listed.error()).kind, "cancelled");
  EXPECT_TRUE(base::Is(listed.error(), kErrPublicServerCatalogUnavailable));
  // The second attempt was never sent: the wait ended with the context and not with a retry.
  EXPECT_EQ(server.RequestCount(), 1u);
}

}  // namespace
}  // namespace velquist::servers
