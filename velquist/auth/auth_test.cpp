#include "velquist/auth/auth.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_server.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace velquist::auth {
namespace {

using ::testing::HasSubstr;
using testsupport::FakeServer;
using testsupport::Respond;

class AuthTest : public ::testing::Test {
 protected:
  void Serve(testsupport::Handler login,
             testsupport::Handler validate = Respond(200, "{}")) {
    server_.Post("/v2/gamelogin", std::move(login));
    server_.Post("/clientvalidate", std::move(validate));
    server_.Get("/elsewhere", Respond(200, R"({"valid":true})"));
    server_.Post("/elsewhere", Respond(200, R"({"valid":true})"));
    server_.Start();
    client_.emplace(vshttp::Options{.base_url = server_.BaseUrl()});
  }

  base::Result<Session> FirstLogin() {
    return client_->Login(base::Context(), "ann@example.com", "pw", "", "");
  }

  FakeServer server_;
  std::optional<Client> client_;
};

TEST_F(AuthTest, LoginSendsTheFormAndTheSecondStepAddsCodeAndToken) {
  Serve(Respond(200, R"({"valid":false,"reason":"invalidemailorpassword"})"));
  ASSERT_FALSE(client_->Login(base::Context(), "ann+1@example.com", "p&ss word",
                              "", ""));
  ASSERT_FALSE(client_->Login(base::Context(), "ann@example.com", "pw",
                              "123456", "tok/1"));

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v2/gamelogin");
  EXPECT_EQ(requests[0].body,
            "email=ann%2B1%40example.com&password=p%26ss+word");
  EXPECT_EQ(requests[0].Header("Content-Type"),
            "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("User-Agent"), "");
  EXPECT_EQ(requests[1].body,
            "email=ann%40example.com&password=pw&prelogintoken=tok%2F1&"
            "totpcode=123456");
}

TEST_F(AuthTest, LoginAnswers) {
  struct Case {
    const char* reply;
    base::Error want;  // empty: a session
    std::string_view kind = {};
    std::string_view detail = {};
  };
  const std::vector<Case> cases = {
      {R"({"valid":"1","sessionkey":"k","sessionsignature":"s","uid":"u","playername":"Ann"})",
       {}},
      {R"({"Valid":true,"SessionKey":"k","sessionsignature":"s","uid":"u","playername":"Ann","x":[1]})",
       {}},
      {R"({"valid":"TRUE","sessionkey":"k","sessionsignature":"s","uid":"u","playername":""})",
       kErrInvalidAuthResponse, vshttp::kKindValidation,
       "valid session reply is missing required fields"},
      {R"({"valid":1,"sessionkey":"k","sessionsignature":"s","uid":"u","playername":null})",
       kErrInvalidAuthResponse, vshttp::kKindValidation,
       "valid session reply is missing required fields"},
      {R"({"valid":1,"sessionkey":"k","sessionsignature":"s","uid":"u","playername":"Ann\u202egnp.exe"})",
       kErrInvalidAuthResponse, vshttp::kKindValidation,
       "valid session reply has control or text-direction characters in the "
       "player name"},
      {R"({"valid":1,"sessionkey":"k","sessionsignature":"s","uid":"u","playername":"Ann\nBob"})",
       kErrInvalidAuthResponse, vshttp::kKindValidation,
       "valid session reply has control or text-direction characters in the "
       "player name"},
      {R"({"valid":0,"reason":" RequireTOTPCode ","prelogintoken":"pre-1"})",
       kErrTOTPRequired},
      {R"({"valid":false,"reason":"requiretotpcode"})", kErrInvalidAuthResponse,
       vshttp::kKindValidation,
       "totp challenge is missing the pre-login token"},
      {R"({"valid":false,"reason":"invalidemailorpassword"})",
       kErrInvalidCredentials},
      {R"({"valid":"false","reason":"invalidtotpcode"})",
       kErrInvalidCredentials},
      {R"({"valid":false,"reason":"ipchanged"})", kErrIPChanged},
      {R"({"reason":"temporarilyblocked"})", kErrTemporarilyBlocked},
      {R"({"valid":false})", kErrUnknownAuthError},
      {R"({"valid":false,"reason":"maintenance"})", kErrUnknownAuthError},
      {R"({"valid":"yes"})", kErrInvalidAuthResponse,
       vshttp::kKindInvalidResponse,
       R"(unsupported boolean representation: "\"yes\"")"},
      {R"({"valid":2})", kErrInvalidAuthResponse, vshttp::kKindInvalidResponse,
       R"(unsupported boolean representation: "2")"},
      {R"({"valid":1.0})", kErrInvalidAuthResponse,
       vshttp::kKindInvalidResponse},
      {R"({"valid":true,"uid":5})", kErrInvalidAuthResponse,
       vshttp::kKindInvalidResponse},
      {R"([])", kErrInvalidAuthResponse, vshttp::kKindInvalidResponse},
      {R"({"valid":)", kErrInvalidAuthResponse, vshttp::kKindInvalidJson},
      {" ", kErrInvalidAuthResponse, vshttp::kKindInvalidResponse,
       "empty response body"},
  };
  std::vector<testsupport::Handler> replies;
  for (const Case& c : cases) replies.push_back(Respond(200, c.reply));
  Serve(testsupport::Sequence(std::move(replies)));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto result = FirstLogin();
    if (!c.want) {
      ASSERT_TRUE(result) << result.error().Text();
      EXPECT_EQ(result->session_key, "k");
      EXPECT_EQ(result->session_signature, "s");
      EXPECT_EQ(result->uid, "u");
      EXPECT_EQ(result->player_name, "Ann");
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(base::Is(result.error(), c.want)) << result.error().Text();
    const auto* api = base::As<vshttp::ApiError>(result.error());
    if (c.kind.empty()) {
      EXPECT_EQ(api, nullptr)
          << "the table's sentinels are returned as they are";
      continue;
    }
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->kind, c.kind);
    EXPECT_EQ(api->status_code, 200);
    EXPECT_EQ(api->operation, "auth: login");
    EXPECT_EQ(api->method, "POST");
    EXPECT_EQ(api->endpoint, client_->LoginUrl());
    if (!c.detail.empty()) {
      EXPECT_THAT(result.error().Text(), HasSubstr(c.detail));
    }
  }
}

TEST_F(AuthTest, ChallengeCarriesThePreLoginToken) {
  Serve(Respond(
      200,
      R"({"valid":false,"reason":"requiretotpcode","prelogintoken":"pre-9"})"));
  auto result = FirstLogin();
  ASSERT_FALSE(result);
  const TOTPChallenge* challenge = base::As<TOTPChallenge>(result.error());
  ASSERT_NE(challenge, nullptr);
  EXPECT_EQ(challenge->pre_login_token, "pre-9");
  EXPECT_EQ(result.error().Text(), "totp required");
}

TEST_F(AuthTest,
       RefusedStatusesAreServerErrorsSentOnceAndRedirectsNotFollowed) {
  auto redirect = [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/elsewhere", 302);
  };
  Serve(testsupport::Sequence(
      {redirect, Respond(401, "{}"),
       Respond(429, "{}", "application/json", {{"Retry-After", "1"}}),
       Respond(500, "{}"), Respond(503, "{}")}));
  for (int status : {302, 401, 429, 500, 503}) {
    SCOPED_TRACE(status);
    auto result = FirstLogin();
    ASSERT_FALSE(result);
    EXPECT_TRUE(base::Is(result.error(), kErrAuthServerError))
        << result.error().Text();
    EXPECT_EQ(base::As<vshttp::ApiError>(result.error())->status_code, status);
  }
  EXPECT_EQ(server_.RequestCount(), 5u)
      << "each sent once, the redirect not followed";
}

TEST_F(AuthTest, OversizedReplyIsAnInvalidResponse) {
  Serve(Respond(200, std::string((1 << 20) + 1, ' ')));
  auto result = FirstLogin();
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), kErrInvalidAuthResponse));
  EXPECT_EQ(base::As<vshttp::ApiError>(result.error())->kind,
            vshttp::kKindResponseTooLarge);
}

TEST_F(AuthTest, ValidateSendsUidAndSessionKey) {
  Serve(Respond(200, "{}"),
        testsupport::Sequence({Respond(200, "{}"),
                               Respond(200, R"({"valid":"1"})"),
                               Respond(200, R"({"valid":"yes"})")}));
  auto empty = client_->Validate(base::Context(), "u 1", "key=1");
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_FALSE(*empty) << "an empty object means not valid";
  auto valid = client_->Validate(base::Context(), "u", "k");
  ASSERT_TRUE(valid);
  EXPECT_TRUE(*valid);
  auto bad = client_->Validate(base::Context(), "u", "k");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(base::Is(bad.error(), kErrInvalidAuthResponse));
  EXPECT_EQ(base::As<vshttp::ApiError>(bad.error())->operation,
            "auth: validate session");

  auto first = server_.Requests().at(0);
  EXPECT_EQ(first.target, "/clientvalidate");
  EXPECT_EQ(first.body, "sessionkey=key%3D1&uid=u+1");
  EXPECT_EQ(first.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(AuthClientTest, UnreachableCancelledAndMalformedAreNetworkErrors) {
  FakeServer closed;
  closed.Start();
  std::string url = closed.BaseUrl();
  closed.Stop();

  Client unreachable({.base_url = url});
  auto refused = unreachable.Login(base::Context(), "a", "b", "", "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), kErrAuthNetworkError));

  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  cancel();
  auto cancelled = unreachable.Validate(ctx, "u", "k");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::Is(cancelled.error(), kErrAuthNetworkError));
  EXPECT_TRUE(base::Is(cancelled.error(), base::kCanceled));
  EXPECT_EQ(base::As<vshttp::ApiError>(cancelled.error())->kind,
            vshttp::kKindCancelled);

  Client malformed({.base_url = "not an address"});
  auto invalid = malformed.Login(base::Context(), "a", "b", "", "");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(base::Is(invalid.error(), kErrAuthNetworkError));
  const auto* api = base::As<vshttp::ApiError>(invalid.error());
  EXPECT_EQ(api->kind, vshttp::kKindValidation);
  EXPECT_EQ(api->endpoint, "not an address/v2/gamelogin");
}

TEST(AuthClientTest, UsesAnUnchangedCopyOfTheGivenClientAndTheBuiltInAddress) {
  vshttp::Client given = vshttp::DefaultClient(std::chrono::seconds(5));
  Client client({.http = given});
  EXPECT_TRUE(given.Options().follow_redirects);
  EXPECT_EQ(client.LoginUrl(), DefaultBaseUrl() + "/v2/gamelogin");
  EXPECT_EQ(client.ValidateUrl(), DefaultBaseUrl() + "/clientvalidate");
  EXPECT_TRUE(DefaultBaseUrl().starts_with("https://"));
}

}  // namespace
}  // namespace velquist::auth
