/*
 * Runs the real Client against a loopback HTTPS server, so that requests, parsing, caching and
 * error mapping are tested together. Each test registers its routes, calls Start to get a client,
 * and then checks results, recorded warnings or the number of requests. Cache expiry is driven by
 * moving the manual clock instead of waiting.
 */
#include "internal/platform/modcatalog/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/log.hpp"
#include "internal/errs/errs.hpp"
#include "testing/fake_server.hpp"
#include "testing/log_recorder.hpp"
#include "velquist/moddb/catalog_testing.hpp"

namespace kestrune::platform::modcatalog {
namespace {

using namespace std::chrono_literals;
using testsupport::Respond;
using velquist::moddb::testkit::CatalogBody;
using velquist::moddb::testkit::DetailsBody;
using velquist::moddb::testkit::FakeMod;

// A mod database on 127.0.0.1 over HTTPS, its certificate trusted by the
// client and its caches on a clock the test moves.
class ModCatalogTest : public ::testing::Test {
 protected:
  // The server starts first because the client needs its base URL. The "/api" suffix makes the
  // client's requests meet routes such as "/api/mods".
  Client& Start() {
    server_.Start();
    client_ = std::make_unique<Client>(
        velquist::vshttp::Options{.base_url = server_.BaseUrl() + "/api",
                                  .extra_ca_pem = server_.CertificatePEM()},
        [this] { return clock_.Now(); });
    return *client_;
  }
  // Counts exact matches of the message; each comparison adds 0 or 1.
  int Warnings(std::string_view message) const {
    int n = 0;
    for (const base::log::Record& r : log_.Records()) {
      n += r.level == base::log::kWarn && r.message == message;
    }
    return n;
  }
  // Counts warnings whatever their text, so a test can also show that no unexpected one was
  // logged.
  int AllWarnings() const {
    int n = 0;
    for (const base::log::Record& r : log_.Records()) {
      n += r.level == base::log::kWarn;
    }
    return n;
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::FakeServer server_{testsupport::Scheme::kHttps};
  velquist::moddb::testkit::ManualClock clock_;
  testsupport::LogRecorder log_;
  // Declared last and so destroyed first, while the clock its callback reads through `this` still
  // exists.
  std::unique_ptr<Client> client_;
};

TEST_F(ModCatalogTest, DatabaseFailuresBecomeWhatTheUserSees) {
  server_.Get("/api/mod/404", Respond(404, R"({"statuscode":"404"})"));
  // A successful status with JSON that breaks off: the transport works but the body cannot be
  // parsed, which is the invalid response case and not an outage.
  server_.Get("/api/mod/500", Respond(200, R"({"statuscode": "200", "mod": )"));
  server_.Get("/api/mod/503", Respond(503, "busy", "text/plain"));
  Client& client = Start();
  struct Case {
    const char* id;
    const char* text;
    bool retryable;
    const char* warning;  // null: nothing logged
  };
  // The blank id has no route of its own; it must give the same answer as an unknown mod, without
  // a warning.
  const Case cases[] = {
      {"404", "MOD_NOT_FOUND: Mod not found", false, nullptr},
      {"  ", "MOD_NOT_FOUND: Mod not found", false, nullptr},
      {"500",
       "MOD_CATALOG_UNAVAILABLE: The mod catalog returned an invalid "
       "response",
       false, "mod catalog returned an invalid response"},
      {"503",
       "MOD_CATALOG_UNAVAILABLE: The mod catalog is temporarily "
       "unavailable",
       true, "mod catalog request failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The recorder keeps the warnings of earlier rows, so each row is measured by the difference:
    // the "503" row starts at 1 and must end at 2.
    const int before = AllWarnings();
    base::Result<mods::ModDetails> got = client.Get(ctx_, c.id);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), c.text);
    // Stops before the next line would dereference a null pointer.
    ASSERT_NE(errs::Find(got.error()), nullptr);
    EXPECT_EQ(errs::Find(got.error())->retryable, c.retryable);
    if (c.warning == nullptr) {
      EXPECT_EQ(AllWarnings(), before);
    } else {
      EXPECT_EQ(Warnings(c.warning), 1);
      EXPECT_EQ(AllWarnings(), before + 1);
    }
  }
}

// Mod 7 has no releases and must give empty lists, not an error. Mod 8 has two, which must keep
// their order: "1.2.0" first with id "800", then "1.1.0-rc.1" as a "beta".
TEST_F(ModCatalogTest, DetailsMapEveryReleaseAndKeepEmptyListsPresent) {
  server_.Get("/api/mod/7", Respond(200, DetailsBody(7, "seven", {}, {})));
  server_.Get("/api/mod/8",
              Respond(200, DetailsBody(8, "eight", {"1.2.0", "1.1.0-rc.1"},
                                       {"1.20.3"})));
  Client& client = Start();
  base::Result<mods::ModDetails> none = client.Get(ctx_, "7");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->versions.empty());
  EXPECT_TRUE(none->screenshots.empty());

  base::Result<mods::ModDetails> two = client.Get(ctx_, "8");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->id, "8");
  EXPECT_EQ(two->slug, "eight");
  ASSERT_EQ(two->versions.size(), 2u);
  EXPECT_EQ(two->versions[0].id, "800");
  EXPECT_EQ(two->versions[0].version, "1.2.0");
  EXPECT_EQ(two->versions[0].file_name, "mod-1.2.0.zip");
  EXPECT_EQ(two->versions[1].release_type, "beta");
  EXPECT_EQ(two->versions[0].game_versions, std::vector<std::string>{"1.20.3"});
}

TEST_F(ModCatalogTest, AStaleCatalogIsServedWithOneWarning) {
  // The first request gets the listing, the second a failure, so the second List can succeed only
  // from the cached copy.
  server_.Get("/api/mods", testsupport::Sequence(
                               {Respond(200, CatalogBody({FakeMod(1, "One")})),
                                Respond(500, "down", "text/plain")}));
  Client& client = Start();
  ASSERT_EQ(client.List(ctx_)->size(), 1u);
  // Far enough to expire the cached listing, so the next List asks the server again.
  clock_.Advance(11min);
  base::Result<std::vector<mods::ModSummary>> stale = client.List(ctx_);
  ASSERT_TRUE(stale.has_value()) << stale.error().Text();
  ASSERT_EQ(stale->size(), 1u);
  EXPECT_EQ((*stale)[0].name, "One");
  EXPECT_EQ(Warnings("mod catalog refresh failed; serving stale cache"), 1);
  // Together with the line above, this shows that the failed refresh was logged once as stale and
  // not also as a failed request.
  EXPECT_EQ(AllWarnings(), 1);
}

TEST_F(ModCatalogTest, OneIndexServesEveryCallWhileItsListingIsCached) {
  server_.Get(
      "/api/mods",
      testsupport::Sequence({Respond(200, CatalogBody({FakeMod(1, "One")})),
                             Respond(200, CatalogBody({FakeMod(2, "Two")}))}));
  Client& client = Start();
  auto first = client.Index(ctx_);
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  auto again = client.Index(ctx_);
  ASSERT_TRUE(again.has_value());
  // Equal pointers prove that the index was shared; an equal but rebuilt one would fail here.
  EXPECT_EQ(first->get(), again->get());
  // The lookup ignores case and the leading space, so " MOD1" finds the mod declared as "mod1".
  ASSERT_EQ((*first)->Declaring(" MOD1").size(), 1u);
  EXPECT_EQ((*first)->Declaring("mod1")[0]->name, "One");

  clock_.Advance(11min);
  auto refreshed = client.Index(ctx_);
  ASSERT_TRUE(refreshed.has_value());
  // `first` still owns the old index, so its address cannot be reused and different pointers do
  // mean a new index.
  EXPECT_NE(refreshed->get(), first->get());
  // The new index replaces the old one and is not merged with it: "mod1" is gone once the listing
  // holds just mod 2.
  EXPECT_TRUE((*refreshed)->Declaring("mod1").empty());
  EXPECT_EQ((*refreshed)->Declaring("mod2").size(), 1u);
  // Three Index calls, two requests: the second call was answered from the cached listing.
  EXPECT_EQ(server_.RequestCount(), 2u);
}

// The counterpart of the stale test: with no earlier success there is nothing to fall back on, so
// the same 500 reaches the caller as an error.
TEST_F(ModCatalogTest, WithoutACopyAFailedListIsUnavailable) {
  server_.Get("/api/mods", Respond(500, "down", "text/plain"));
  Client& client = Start();
  base::Result<std::vector<mods::ModSummary>> got = client.List(ctx_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(),
            "MOD_CATALOG_UNAVAILABLE: The mod catalog is temporarily "
            "unavailable");
}

// Both queries differ only in the compatible-only flag and the instance. "alpha" matches "Alpha"
// and "Alphabet" but not "Beta", so each must return two of the three mods, with "Alpha" first by
// name.
TEST_F(ModCatalogTest, SearchIgnoresTheInstanceFilter) {
  server_.Get(
      "/api/mods",
      Respond(200, CatalogBody({FakeMod(1, "Alpha").Tags({"Tech"}),
                                FakeMod(2, "Beta"), FakeMod(3, "Alphabet")})));
  Client& client = Start();
  mods::ModSearchQuery plain{.text = "alpha", .sort = "name_asc"};
  mods::ModSearchQuery narrowed = plain;
  narrowed.compatible_only = true;
  narrowed.instance_id = "instance-1";
  base::Result<mods::ModSearchResult> a = client.Search(ctx_, plain);
  base::Result<mods::ModSearchResult> b = client.Search(ctx_, narrowed);
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_EQ(a->items.size(), 2u);
  EXPECT_EQ(a->items[0].name, "Alpha");
  EXPECT_EQ(a->items[0].tags, std::vector<std::string>{"Tech"});
  EXPECT_EQ(a->total_items, 2);
  // Equal sizes are required before the loop, which indexes both lists with one counter.
  ASSERT_EQ(b->items.size(), a->items.size());
  for (size_t i = 0; i < a->items.size(); ++i) {
    EXPECT_EQ(b->items[i].id, a->items[i].id);
  }
  EXPECT_EQ(server_.RequestCount(), 1u);  // the catalog is cached
}

}  // namespace
}  // namespace kestrune::platform::modcatalog
