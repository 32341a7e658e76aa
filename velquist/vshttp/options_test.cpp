#include "velquist/vshttp/options.hpp"

#include <gtest/gtest.h>

#include "testing/fake_server.hpp"
#include "velquist/vshttp/vshttp.hpp"

namespace velquist::vshttp {
namespace {

using std::chrono::seconds;
using testsupport::FakeServer;
using testsupport::Respond;
using testsupport::Scheme;

TEST(OptionsTest, EmptyValuesTakeTheClientsOwn) {
  EXPECT_EQ(BaseUrlOr({}, "https://official.example"),
            "https://official.example");
  EXPECT_EQ(BaseUrlOr({.base_url = "http://127.0.0.1:1"}, "https://o.example"),
            "http://127.0.0.1:1");
  EXPECT_EQ(UserAgentOr({}, "velquist"), "velquist");
  EXPECT_EQ(UserAgentOr({.user_agent = " \t"}, "velquist"), "velquist");
  EXPECT_EQ(UserAgentOr({.user_agent = "Kestrune/1"}, ""), "Kestrune/1");
}

TEST(OptionsTest, TheTimeOutAndTrustAnchorApplyOverTheGivenOrOwnClient) {
  ClientOptions given_options;
  given_options.follow_redirects = false;
  given_options.timeout = seconds(5);
  given_options.extra_ca_pem = "given";
  const Client given(given_options);
  int made = 0;
  auto make_own = [&made] {
    ++made;
    return DefaultClient(seconds(20));
  };

  Client kept = HttpClientOf({.http = given}, make_own);
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(kept.Options().follow_redirects);
  EXPECT_EQ(kept.Options().timeout, seconds(5));
  EXPECT_EQ(kept.Options().extra_ca_pem, "given");

  Client adjusted = HttpClientOf(
      {.http = given, .timeout = seconds(2), .extra_ca_pem = "pem"}, make_own);
  EXPECT_FALSE(adjusted.Options().follow_redirects);
  EXPECT_EQ(adjusted.Options().timeout, seconds(2));
  EXPECT_EQ(adjusted.Options().extra_ca_pem, "pem");

  Client own = HttpClientOf({.extra_ca_pem = "pem"}, make_own);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(own.Options().timeout, seconds(20));
  EXPECT_EQ(own.Options().extra_ca_pem, "pem");
}

TEST(OptionsTest, TheTrustAnchorReachesAnHttpsServiceThroughTheOwnClient) {
  FakeServer server(Scheme::kHttps);
  server.Get("/ping", Respond(200, "pong"));
  server.Start();
  auto fetch = [&server](const Options& options) {
    Client client =
        HttpClientOf(options, [] { return DefaultClient(seconds(20)); });
    return Do(base::Context::Background(), client, {}, "test: ping",
              NewRequest("GET", server.BaseUrl() + "/ping").value(), 1 << 10);
  };

  EXPECT_FALSE(fetch({})) << "the fake's certificate is not trusted";
  auto trusted = fetch({.extra_ca_pem = server.CertificatePEM()});
  ASSERT_TRUE(trusted) << trusted.error().Text();
  EXPECT_EQ(trusted->body, "pong");
}

}  // namespace
}  // namespace velquist::vshttp
