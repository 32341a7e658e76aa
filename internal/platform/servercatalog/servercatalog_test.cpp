/*
 * Checks the catalog client against a local HTTPS server that plays the public list. The mapping
 * is tested first on a hand-filled struct; the paging test then compares the catalog's answers
 * with those of a second library client, mapped the same way. The last test runs List and Get
 * through one table, once against a failing server and once with a cancelled context, and looks at
 * both the returned error and the log.
 */
#include "internal/platform/servercatalog/servercatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/errs/errs.hpp"
#include "testing/fake_server.hpp"
#include "testing/log_recorder.hpp"
#include "velquist/servers/servers_testing.hpp"

namespace kestrune::platform::servercatalog {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::Respond;
namespace library = velquist::servers;

// Millisecond waits keep the test with the 503 answers short.
constexpr velquist::vshttp::RetryPolicy kQuickRetry{3, 1ms, 2ms, 5ms};

// Builds a separate client on each call, so two of them share no cached list. It reads the
// server's certificate and base URL, so the tests call it after Start.
std::unique_ptr<library::Client> LibraryClient(const FakeServer& server) {
  velquist::vshttp::ClientOptions options;
  options.timeout = 15s;
  // The test server's certificate is passed as an additional authority, so that the HTTPS
  // connection to it is accepted.
  options.extra_ca_pem = server.CertificatePEM();
  auto client = std::make_unique<library::Client>(
      velquist::vshttp::Options{.base_url = server.BaseUrl() + "/",
                                .http = velquist::vshttp::Client(options)});
  client->SetRetryPolicy(kQuickRetry);
  return client;
}

TEST(ServerCatalogTest, MapsEveryField) {
  // Each text and number differs from the others, so two swapped fields would show up in the
  // comparison. The flags are true because false could also come from a field left at its default.
  const library::Server in{.id = "1",
                           .url = "u",
                           .name = "n",
                           .address = "a",
                           .description = "d",
                           .full_description = "fd",
                           .description_html = "<p>",
                           .image_url = "i",
                           .banner_url = "b",
                           .game_version = "1.20",
                           .players = 3,
                           .max_players = 4,
                           .mod_count = 5,
                           .location = "DE",
                           .languages = {"de", "en"},
                           .operator_name = "op",
                           .operator_url = "ou",
                           .modified = true,
                           .requires_whitelist = true,
                           .password_protected = true,
                           .joinable = true,
                           .mods = {{"m", "1.0", "mu"}, {"m2", "2.0", "mu2"}}};
  const servers::PublicServer want{
      .id = "1",
      .url = "u",
      .name = "n",
      .address = "a",
      .description = "d",
      .full_description = "fd",
      .description_html = "<p>",
      .image_url = "i",
      .banner_url = "b",
      .game_version = "1.20",
      .players = 3,
      .max_players = 4,
      .mod_count = 5,
      .location = "DE",
      .languages = {"de", "en"},
      .operator_name = "op",
      .operator_url = "ou",
      .modified = true,
      .requires_whitelist = true,
      .password_protected = true,
      .joinable = true,
      .mods = {{"m", "1.0", "mu"}, {"m2", "2.0", "mu2"}}};
  EXPECT_EQ(MapPublicServer(in), want);
  // An empty server has to map to an empty one: no field gets a made-up value, and the list of
  // mods stays empty.
  EXPECT_EQ(MapPublicServer(library::Server{}), servers::PublicServer{});
}

TEST(ServerCatalogTest, ListsAndGetsFromThePages) {
  FakeServer server(testsupport::Scheme::kHttps);
  server.Get("/",
             Respond(200, library::fixtures::Read("sectioned_listing.html"),
                     "text/html"));
  server.Get("/s/42",
             Respond(200, library::fixtures::Read("detail.html"), "text/html"));
  server.Start();
  Client catalog(LibraryClient(server));
  // Gives the expected values without going through the catalog, so the test needs no hand-written
  // copy of what the pages hold.
  auto direct = LibraryClient(server);
  const base::Context ctx;

  auto listed = catalog.List(ctx);
  ASSERT_TRUE(listed) << listed.error().Text();
  auto want = direct->List(ctx);
  ASSERT_TRUE(want) << want.error().Text();
  // Without this, two empty lists would compare equal and the check below would prove nothing.
  ASSERT_GT(want->size(), 1u);
  std::vector<servers::PublicServer> mapped;
  std::ranges::transform(*want, std::back_inserter(mapped), MapPublicServer);
  EXPECT_EQ(*listed, mapped);

  auto got = catalog.Get(ctx, "42");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, MapPublicServer(*direct->Get(ctx, "42")));
  // A fixed count from the detail page, since the comparison above would also hold if both sides
  // had lost the mods.
  EXPECT_EQ(got->mods.size(), 3u);
}

TEST(ServerCatalogTest, FailuresAreOneRetryableCode) {
  FakeServer server(testsupport::Scheme::kHttps);
  // The pattern matches any path, so the list request and the detail request both get a 503.
  server.Get(".*", Respond(503, "busy", "text/plain"));
  server.Start();
  Client catalog(LibraryClient(server));

  struct Case {
    const char* what;
    // Returns just the error, which lets the loop treat List and Get alike although their result
    // types differ.
    std::function<base::Error(const base::Context&)> call;
    std::string message;
    std::string log_line;
  } cases[] = {
      {"list",
       [&](const base::Context& ctx) { return catalog.List(ctx).error(); },
       "Could not load the public server catalog",
       "public server catalog request failed"},
      {"get",
       [&](const base::Context& ctx) { return catalog.Get(ctx, "42").error(); },
       "Could not load public server details",
       "public server detail request failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // A recorder for this block alone, so the count of one below covers a single call.
      testsupport::LogRecorder log;
      base::Error err = c.call(base::Context());
      const errs::AppError* app = errs::Find(err);
      ASSERT_NE(app, nullptr) << err.Text();
      EXPECT_EQ(app->code, "SERVER_CATALOG_UNAVAILABLE");
      EXPECT_EQ(app->message, c.message);
      EXPECT_TRUE(app->retryable);
      // The library's own error is still found beneath the application error.
      EXPECT_TRUE(base::Is(err, library::kErrPublicServerCatalogUnavailable));
      auto records = log.Records();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, base::log::kWarn);
      EXPECT_EQ(records[0].message, c.log_line);
      // Collected by key, so the order in which the attributes were logged does not matter.
      std::map<std::string, std::string> attrs;
      for (const auto& a : records[0].attrs) {
        attrs[a.key] = base::log::ValueText(a.value);
      }
      EXPECT_EQ(attrs["kind"], "server_error");
      // Only the base URL is looked for, because the rest of the endpoint differs between the two
      // calls.
      EXPECT_NE(attrs["endpoint"].find(server.BaseUrl()), std::string::npos);
      EXPECT_EQ(attrs["status"], "503");
    }
    {
      testsupport::LogRecorder log;
      auto [ctx, cancel] = base::Context::WithCancel(base::Context());
      // Cancelled before the call starts, so the outcome does not depend on timing.
      cancel();
      base::Error err = c.call(ctx);
      EXPECT_TRUE(base::Is(err, base::kCanceled)) << err.Text();
      // The cancellation comes back bare, not wrapped in the retryable catalog error, and leaves
      // no log record.
      EXPECT_EQ(errs::Find(err), nullptr);
      EXPECT_TRUE(log.Records().empty());
    }
  }
}

}  // namespace
}  // namespace kestrune::platform::servercatalog
