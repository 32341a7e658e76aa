/*
 * Runs the client against a fake HTTP server and a hand-driven clock, and checks mostly by
 * counting requests: a call answered from a cache or a shared fetch adds none. Each test registers
 * its handlers, calls Start, then drives the client. Together they pin down cache lifetimes, the
 * stale fallback, how replies map to errors, asset id lookup, key escaping, and what happens to
 * fetches when a caller or the client goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "testing/fake_server.hpp"
#include "velquist/moddb/moddb.hpp"
#include "velquist/moddb/catalog_testing.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace velquist::moddb {
namespace {

using namespace std::chrono_literals;
using testkit::CatalogBody;
using testkit::DetailsBody;
using testkit::FakeMod;
using testsupport::Respond;

// The references server_ and clock_ point into api_ and so must be declared after it. client_
// comes last, which makes it the first destroyed: its fetches are ended while the fake server
// still exists.
class ClientTest : public ::testing::Test {
 protected:
  void Start() { client_ = api_.NewClient(); }
  size_t Count(std::string_view path) const { return api_.Count(path); }

  base::Context ctx_ = base::Context::Background();
  testkit::FakeApi api_;
  testsupport::FakeServer& server_ = api_.server;
  testkit::ManualClock& clock_ = api_.clock;
  std::unique_ptr<Client> client_;
};

// Holds both answers back at a gate until the callers have set off, then checks that twenty
// callers of "42" cost one request and that a different key isn't held up behind them.
TEST_F(ClientTest, ConcurrentCallersShareOneRequestPerKey) {
  testkit::Gate gate;
  server_.Get(R"(/api/mod/(\d+))",
              [&](const httplib::Request& req, httplib::Response& res) {
                gate.Wait();
                res.set_content(DetailsBody(std::stoll(req.matches[1]), "",
                                            {"1.0.0"}, {"1.21.0"}),
                                "application/json");
              });
  Start();
  constexpr int kCallers = 20;
  // 21 counts: the twenty callers of "42" and the one caller of "43". The test thread only waits.
  std::latch calling{kCallers + 1};
  std::vector<std::jthread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      calling.count_down();
      auto d = client_->Get(ctx_, "42");
      if (d && d->id == "42") ++ok;
    });
  }
  std::jthread other([&] {
    calling.count_down();
    EXPECT_TRUE(client_->Get(ctx_, "43").has_value());
  });
  // Every caller is on its way in and both keys are being fetched; a caller
  // that comes in after the answer is served from the cache.
  calling.wait();
  // Two requests in flight while the gate is shut show that the keys are fetched side by side; if
  // "43" queued behind "42", the second would not arrive.
  EXPECT_TRUE(api_.WaitForRequests(2));
  gate.Open();
  // Clearing the vector joins the threads, so ok is final when it is read below.
  callers.clear();
  other.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_EQ(Count("/api/mod/42"), 1u);
  EXPECT_EQ(Count("/api/mod/43"), 1u);
}

// Steps the clock to one nanosecond before each limit and then onto it, since an entry whose age
// equals its lifetime has already expired.
TEST_F(ClientTest, CachesHoldForTheirTimes) {
  server_.Get(
      "/api/mods", [](const httplib::Request& req, httplib::Response& res) {
        // The version listing is left empty on purpose: it must be cached all the same, while an
        // empty whole catalog would not be.
        bool by_version = req.has_param("gameversion");
        res.set_content(
            CatalogBody(by_version ? std::vector<FakeMod>{}
                                   : std::vector<FakeMod>{FakeMod(1, "A")}),
            "application/json");
      });
  server_.Get("/api/mod/1", Respond(200, DetailsBody(1, "a", {"1.0"}, {})));
  Start();
  auto list = [&] { ASSERT_TRUE(client_->List(ctx_).has_value()); };
  auto details = [&] { ASSERT_TRUE(client_->Get(ctx_, "1").has_value()); };
  auto gv = [&] {
    SearchOptions options;
    options.game_version = "1.21";
    ASSERT_TRUE(client_->Search(ctx_, options).has_value());
  };
  list(), details(), gv();
  clock_.Advance(10min - 1ns);
  list(), details(), gv();
  // Three requests in all, from the first round: the catalog, the details and the version listing.
  // The second round adds none.
  EXPECT_EQ(server_.RequestCount(), 3u);

  clock_.Advance(1ns);  // listings are 10 minutes old now
  list(), details(), gv();
  EXPECT_EQ(Count("/api/mods"), 4u);  // both listings again
  EXPECT_EQ(Count("/api/mod/1"), 1u);

  // Details were stored at time zero, so 10min + 20min - 1ns puts them one nanosecond short of
  // their 30 minutes.
  clock_.Advance(20min - 1ns);
  details();
  EXPECT_EQ(Count("/api/mod/1"), 1u);
  clock_.Advance(1ns);  // details are 30 minutes old now
  details();
  EXPECT_EQ(Count("/api/mod/1"), 2u);
}

// Three calls with the clock standing still make three requests, so an empty answer succeeds but
// is not reused.
TEST_F(ClientTest, EmptyCatalogIsNeverFresh) {
  server_.Get("/api/mods", Respond(200, CatalogBody({})));
  Start();
  for (int i = 0; i < 3; ++i) {
    auto list = client_->List(ctx_);
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->mods.empty());
  }
  EXPECT_EQ(server_.RequestCount(), 3u);
}

TEST_F(ClientTest, FailingRefreshServesTheOlderCatalog) {
  server_.Get("/api/mods", testsupport::Sequence(
                               {Respond(200, CatalogBody({FakeMod(7, "Old")})),
                                Respond(500, "{}")}));
  Start();
  ASSERT_TRUE(client_->List(ctx_).has_value());
  // One minute past the listing lifetime, so the next List has to refresh and meets the 500.
  clock_.Advance(11min);
  auto list = client_->List(ctx_);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->mods.size(), 1u);
  EXPECT_EQ(list->mods[0].name, "Old");
  ASSERT_TRUE(list->stale);
  // Both sentinels must match the one error: the first says old data was served, the second why
  // the refresh failed.
  EXPECT_TRUE(base::Is(list->stale, kErrCatalogStale));
  EXPECT_TRUE(base::Is(list->stale, kErrModCatalogUnavailable));
  EXPECT_EQ(list->stale.Text(),
            "mod catalog refresh failed, serving stale cached data: moddb: "
            "list catalog: "
            "GET " +
                server_.BaseUrl() +
                "/api/mods: unexpected HTTP status 500 Internal Server Error");
  // The stale catalog is not made fresh by serving it.
  EXPECT_TRUE(client_->List(ctx_)->stale);
}

// The counterpart of the stale fallback: with nothing cached, the call itself fails and the error
// must not claim that stale data was served.
TEST_F(ClientTest, FailureWithoutCachedCatalogComesAlone) {
  server_.Get("/api/mods", Respond(500, "{}"));
  Start();
  auto list = client_->List(ctx_);
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(base::Is(list.error(), kErrModCatalogUnavailable));
  EXPECT_FALSE(base::Is(list.error(), kErrCatalogStale));
}

// Each body arrives with HTTP 200, so the outcome rests on the content alone. A missing statuscode
// reads like an unknown one and gives a server error, while a numeric 200 is a type mismatch and
// makes the reply invalid.
TEST_F(ClientTest, ListingStatusFieldsAndTypes) {
  struct Case {
    std::string body;
    base::Error want;
    std::string kind;
  };
  std::vector<Case> cases = {
      {R"({"statuscode":"404","mods":[]})", kErrModNotFound, "not_found"},
      {R"({"statuscode":"500","mods":[]})", kErrModCatalogUnavailable,
       "server_error"},
      {R"({"mods":[]})", kErrModCatalogUnavailable, "server_error"},
      {R"({"statuscode":200,"mods":[]})", kErrInvalidModCatalogResponse,
       "invalid_response"},
      {R"({"statuscode":"200","mods":)", kErrInvalidModCatalogResponse,
       "invalid_json"},
      {"  ", kErrInvalidModCatalogResponse, "invalid_response"},
  };
  for (const Case& c : cases) {
    // A server and client for each case keep one case's handler and cache out of the next.
    testsupport::FakeServer server;
    server.Get("/api/mods", Respond(200, c.body));
    server.Start();
    Client client(
        {.base_url = server.BaseUrl() + "/api", .http = vshttp::Client()});
    auto list = client.List(ctx_);
    ASSERT_FALSE(list.has_value()) << c.body;
    EXPECT_TRUE(base::Is(list.error(), c.want))
        << c.body << ": " << list.error().Text();
    const auto* api = base::As<vshttp::ApiError>(list.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->kind, c.kind) << c.body;
  }
}

TEST_F(ClientTest, DetailsByAssetIdResolveThroughTheCatalog) {
  // A modid of 0 under statuscode "200" is the empty record that sends the client to the catalog.
  server_.Get("/api/mod/777",
              Respond(200, R"({"statuscode":"200","mod":{"modid":0}})"));
  server_.Get(
      "/api/mod/5",
      Respond(200, DetailsBody(5, "five", {"2.0.0", "1.0.0"}, {"1.21.0"})));
  // Mod 4 with another asset id stands ahead of the match, so taking the first entry would give
  // the wrong mod.
  server_.Get("/api/mods",
              Respond(200, CatalogBody({FakeMod(4, "Four").Asset(700),
                                        FakeMod(5, "Five").Asset(777)})));
  Start();
  auto details = client_->Get(ctx_, "777");
  ASSERT_TRUE(details.has_value()) << details.error().Text();
  EXPECT_EQ(details->id, "5");
  EXPECT_EQ(details->latest_version, "2.0.0");
  size_t requests = server_.RequestCount();
  // The three are the direct try at 777, the catalog, and mod 5.
  EXPECT_EQ(requests, 3u);
  // The asked-for key, the mod id and the slug were each cached by that one lookup; " five " hits
  // too because Get trims before it looks.
  for (std::string key : {"777", "5", "five", " five "}) {
    EXPECT_EQ(client_->Get(ctx_, key)->id, "5") << key;
  }
  EXPECT_EQ(server_.RequestCount(), requests);
}

TEST_F(ClientTest, DetailsFailures) {
  server_.Get("/api/mod/404", Respond(404, "{}"));
  // HTTP succeeds but the body's statuscode is "204" with no mod, so unlike key 404 this one goes
  // on to the catalog, where no asset id matches.
  server_.Get("/api/mod/888", Respond(200, R"({"statuscode":"204"})"));
  server_.Get("/api/mods", Respond(200, CatalogBody({FakeMod(1, "One")})));
  Start();

  // The bare sentinel comes back, not an ApiError around it, as no request was made.
  EXPECT_TRUE(client_->Get(ctx_, "  ").error().SameAs(kErrModNotFound));
  EXPECT_EQ(server_.RequestCount(), 0u);

  auto missing = client_->Get(ctx_, "404");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), kErrModNotFound));
  EXPECT_EQ(Count("/api/mods"), 0u);  // a real 404 needs no asset-id lookup

  auto unmatched = client_->Get(ctx_, " 888 ");
  ASSERT_FALSE(unmatched.has_value());
  EXPECT_TRUE(base::Is(unmatched.error(), kErrModNotFound));
  EXPECT_EQ(unmatched.error().Text(),
            "moddb: get mod details: GET " + server_.BaseUrl() +
                "/api/mod/888: moddb API returned statuscode \"204\"");
  EXPECT_EQ(Count("/api/mods"), 1u);
}

// Reserved characters in a key must not add path segments, a query or a fragment. The dots of ".."
// are escaped as well, since a plain ".." segment could be resolved to the parent path.
TEST_F(ClientTest, KeysStayOneSegmentOfTheAddress) {
  server_.Get(".*", Respond(404, "{}"));
  Start();
  for (std::string key : {"a/b?c=1#d", "..", "caf\xC3\xA9 x", "a;b,c+d"}) {
    EXPECT_TRUE(base::Is(client_->Get(ctx_, key).error(), kErrModNotFound))
        << key;
  }
  std::vector<std::string> targets;
  for (const auto& r : server_.Requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/api/mod/a%2Fb%3Fc=1%23d", "/api/mod/%2E%2E",
                         "/api/mod/caf%C3%A9%20x", "/api/mod/a%3Bb%2Cc+d"}));
}

// At 31 minutes the entry is past its 30, and the 404 is returned as it is: details have no stale
// fallback as listings do.
TEST_F(ClientTest, FailedDetailsRefreshReturnsTheFailure) {
  server_.Get("/api/mod/9", testsupport::Sequence(
                                {Respond(200, DetailsBody(9, "", {"1"}, {})),
                                 Respond(404, "{}")}));
  Start();
  ASSERT_TRUE(client_->Get(ctx_, "9").has_value());
  clock_.Advance(31min);
  auto again = client_->Get(ctx_, "9");
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(base::Is(again.error(), kErrModNotFound));
}

TEST_F(ClientTest, CallerThatStopsWaitingLeavesTheFetchRunning) {
  testkit::Gate gate;
  server_.Get(
      "/api/mods", [&](const httplib::Request&, httplib::Response& res) {
        gate.Wait();
        res.set_content(CatalogBody({FakeMod(3, "Three")}), "application/json");
      });
  Start();
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  std::jthread canceller([&] {
    // Cancelling only after the request has arrived makes sure the caller is leaving a fetch that
    // is already running.
    api_.WaitForRequests(1);
    cancel();
  });
  auto list = client_->List(ctx);
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(list.error().SameAs(base::kCanceled)) << list.error().Text();
  gate.Open();
  // The fetch fills the cache for later callers.
  for (int i = 0; i < 500 && !client_->List(ctx_).has_value(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(client_->List(ctx_)->mods.size(), 1u);
  // One request in total shows that the abandoned fetch was the one that answered, and that no
  // second was started.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(ClientTest, DestroyingTheClientEndsFetchesInFlight) {
  server_.Get("/api/mods", testsupport::NeverAnswer(server_));
  Start();
  base::Result<ModList> list;
  std::jthread caller([&] { list = client_->List(ctx_); });
  // The client may be destroyed only once the caller is inside List, which the arrival of the
  // request proves.
  ASSERT_TRUE(api_.WaitForRequests(1));
  client_.reset();  // cancels and joins the fetch; the caller is released
  // list is written by the other thread, so it may be read only after this join.
  caller.join();
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(base::Is(list.error(), base::kCanceled)) << list.error().Text();
}

}  // namespace
}  // namespace velquist::moddb
