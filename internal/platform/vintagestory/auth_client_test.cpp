/*
 * Checks the adapter against a fake HTTPS server: which sentinel a reply or time-out becomes, and
 * what is logged on the way. One test walks a table of replies with a new client for each, the
 * other follows a challenge and then three validations. Routes are registered before the server
 * starts, and clients are built after that from its address and certificate.
 */
#include "internal/platform/vintagestory/auth_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "internal/accounts/errors.hpp"
#include "testing/fake_server.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::platform::vintagestory {
namespace {

using testsupport::FakeServer;
using testsupport::Respond;

// The password and the code are distinctive strings, so that searching the log text for them at
// the end of the table test cannot match something else by chance.
constexpr char kPassword[] = "s3cret-pass";
constexpr char kCode[] = "915273";

// Everything a record says, attributes included.
std::string RecordText(const base::log::Record& r) {
  // Message and attributes are joined into one string, such as "authentication request failed
  // endpoint=...", so that a single search covers both.
  std::string text = r.message;
  for (const base::log::Attr& a : r.attrs) {
    text += " " + a.key + "=" + base::log::ValueText(a.value);
  }
  return text;
}

// How long a client waits for the reply's headers and for the whole
// exchange.
struct Patience {
  std::chrono::milliseconds headers;
  std::chrono::milliseconds whole;
};
// A reply that comes is never cut short, however loaded the machine.
constexpr Patience kPatient{std::chrono::seconds(30), std::chrono::seconds(60)};
// Only the wait for the headers is short: a silent server reaches it at
// once, without long waits.
constexpr Patience kHeadersDue{std::chrono::milliseconds(300),
                               std::chrono::seconds(60)};
// Only the whole exchange is short, and still long enough for the headers
// to come on a loaded machine: a stalled body reaches it.
constexpr Patience kWholeDue{std::chrono::seconds(30),
                             std::chrono::seconds(3)};

class AuthClientTest : public ::testing::Test {
 protected:
  // The server starts first because ClientWith reads its address and certificate. Tests register
  // their routes before calling this.
  void Start() {
    server_.Start();
    client_.emplace(ClientWith(kPatient));
  }
  // A client that trusts the fake.
  AuthClient ClientWith(Patience patience) const {
    velquist::vshttp::ClientOptions options;
    // The two limits are set apart so that a case can run into one of them while the other stays
    // far away.
    options.timeout = patience.whole;
    options.response_header_timeout = patience.headers;
    options.extra_ca_pem = server_.CertificatePEM();
    return AuthClient(
        velquist::vshttp::Options{.base_url = server_.BaseUrl(),
                                  .http = velquist::vshttp::Client(options)});
  }

  FakeServer server_{testsupport::Scheme::kHttps};
  // Empty until Start, since the client needs a running server. Declared after server_, so it is
  // destroyed before it.
  std::optional<AuthClient> client_;
};

// Sends one login per row and checks three things: the exact sentinel, the number of log records
// and the text of the warning. Rows with an empty warning expect silence.
TEST_F(AuthClientTest, RepliesBecomeTheAccountsSentinels) {
  struct Case {
    std::string name;
    testsupport::Handler handler;
    // The default-constructed error is false when tested, which is how the loop tells the session
    // row from the failures.
    base::Error want;  // empty: a session
    std::string warning;
    Patience patience = kPatient;
  };
  // 1 << 20 is 1,048,576 spaces. With the "{}" in front of them the body is 1,048,578 bytes, two
  // more than 1 MiB, so valid JSON is refused for its size alone.
  const std::string big(1 << 20, ' ');
  // The time-outs differ by where they strike: with no headers the login is a network error, while
  // a body that stalls after its headers is an invalid reply. A 408 also counts as a network
  // error, unlike the 500.
  std::vector<Case> cases = {
      {"session",
       Respond(200, R"({"valid":true,"sessionkey":"k","sessionsignature":"s",)"
                    R"("uid":"u","playername":"Ann"})"),
       {},
       ""},
      {"missing player name",
       Respond(200, R"({"valid":true,"sessionkey":"k","sessionsignature":"s",)"
                    R"("uid":"u"})"),
       accounts::kErrInvalidAuthResponse,
       "authentication service returned an invalid reply"},
      {"challenge without token",
       Respond(200, R"({"valid":false,"reason":"requiretotpcode"})"),
       accounts::kErrInvalidAuthResponse,
       "authentication service returned an invalid reply"},
      {"wrong password",
       Respond(200, R"({"valid":false,"reason":"invalidemailorpassword"})"),
       accounts::kErrInvalidCredentials, ""},
      {"wrong code",
       Respond(200, R"({"valid":false,"reason":"invalidtotpcode"})"),
       accounts::kErrInvalidCredentials, ""},
      {"ip changed", Respond(200, R"({"valid":false,"reason":"ipchanged"})"),
       accounts::kErrIPChanged, ""},
      {"blocked",
       Respond(200, R"({"valid":false,"reason":"temporarilyblocked"})"),
       accounts::kErrTemporarilyBlocked, ""},
      {"unknown reason", Respond(200, R"({"valid":false,"reason":"other"})"),
       accounts::kErrUnknownAuthError,
       "authentication failed with an unmapped error"},
      {"redirect", Respond(302, "", "text/plain", {{"Location", "/elsewhere"}}),
       accounts::kErrAuthServerError, "authentication service failed"},
      {"server failure", Respond(500, "{}"), accounts::kErrAuthServerError,
       "authentication service failed"},
      {"request time-out", Respond(408, "{}"), accounts::kErrAuthNetworkError,
       "authentication request failed"},
      {"no headers", testsupport::NeverAnswer(server_),
       accounts::kErrAuthNetworkError, "authentication request failed",
       kHeadersDue},
      {"stalled body", testsupport::StallingBody(server_, "{\"valid\":"),
       accounts::kErrInvalidAuthResponse,
       "authentication service returned an invalid reply", kWholeDue},
      {"over 1 MiB", Respond(200, "{}" + big),
       accounts::kErrInvalidAuthResponse,
       "authentication service returned an invalid reply"},
  };
  // The server answers in the order of the table, one handler per request, so the loop below must
  // log in exactly once per row. A resent request would use up the next row's reply.
  std::vector<testsupport::Handler> handlers;
  for (const Case& c : cases) handlers.push_back(c.handler);
  server_.Post("/v2/gamelogin", testsupport::Sequence(std::move(handlers)));
  // The target of the redirect row. If the client followed the redirect, the request would land
  // here and raise the total checked at the end.
  server_.Get("/elsewhere", Respond(200, R"({"valid":true})"));
  Start();

  testsupport::LogRecorder log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One recorder serves the whole loop, so a row's own records are those added after this count.
    const size_t before = log.Records().size();
    // A new client per row, because the time limits are fixed when the client is built.
    accounts::LoginAttempt attempt = ClientWith(c.patience).Login(
        base::Context(), "ann@example.com", kPassword, kCode, "pre-token");
    if (!c.want) {
      ASSERT_TRUE(attempt.session) << attempt.session.error().Text();
      EXPECT_EQ(attempt.session->player_name, "Ann");
      continue;
    }
    ASSERT_FALSE(attempt.session);
    // SameAs rather than base::Is: the error must be the sentinel itself, not something that wraps
    // it.
    EXPECT_TRUE(attempt.session.error().SameAs(c.want))
        << "the sentinel itself: " << attempt.session.error().Text();
    std::vector<base::log::Record> records = log.Records();
    // Zero records for an expected refusal, exactly one for a failure of the service. A second log
    // call along the same path would break this.
    ASSERT_EQ(records.size() - before, c.warning.empty() ? 0u : 1u);
    if (!c.warning.empty()) {
      EXPECT_EQ(records.back().message, c.warning);
      EXPECT_EQ(records.back().level, base::log::kWarn);
    }
    // The library answers an unknown reason with its bare sentinel, which
    // names no endpoint.
    if (!c.warning.empty() && c.name != "unknown reason") {
      EXPECT_NE(RecordText(records.back())
                    .find("endpoint=" + server_.BaseUrl() + "/v2/gamelogin"),
                std::string::npos)
          << RecordText(records.back());
    }
  }
  // The table has 14 rows, so 14 requests are expected: neither the 408 and 500 replies nor the
  // time-outs may cause a retry.
  EXPECT_EQ(server_.Requests().size(), cases.size()) << "nothing is resent";
  // Goes over the records of all rows together, since a leak in one of them is enough to fail.
  for (const base::log::Record& r : log.Records()) {
    const std::string text = RecordText(r);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_EQ(text.find(kCode), std::string::npos) << text;
  }
}

// Covers what the table leaves out: a challenge that has its token, and the three outcomes of
// Validate.
TEST_F(AuthClientTest, AChallengeCarriesItsTokenAndValidationItsAnswer) {
  server_.Post("/v2/gamelogin",
               Respond(200, R"({"valid":false,"reason":"requiretotpcode",)"
                            R"("prelogintoken":"pre-1"})"));
  // Answers the three validations below in order: valid, an object without the "valid" field, and
  // a server failure.
  server_.Post("/clientvalidate",
               testsupport::Sequence({Respond(200, R"({"valid":true})"),
                                      Respond(200, "{}"), Respond(503, "{}")}));
  Start();
  accounts::LoginAttempt attempt =
      client_->Login(base::Context(), "ann@example.com", kPassword, "", "");
  ASSERT_FALSE(attempt.session);
  // The failed session and the challenge are both set by the same reply, so a caller can read
  // either one.
  EXPECT_TRUE(attempt.session.error().SameAs(accounts::kErrTOTPRequired));
  ASSERT_TRUE(attempt.challenge);
  EXPECT_EQ(attempt.challenge->pre_login_token, "pre-1");

  EXPECT_EQ(client_->Validate(base::Context(), "u", "k"), true);
  // The empty object gives false and not an error: a missing "valid" counts as not valid.
  EXPECT_EQ(client_->Validate(base::Context(), "u", "k"), false);
  auto failed = client_->Validate(base::Context(), "u", "k");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().SameAs(accounts::kErrAuthServerError));
  // The form puts the session key before the uid, the reverse of the argument order, so swapped
  // arguments would show here.
  EXPECT_EQ(server_.Requests().back().body, "sessionkey=k&uid=u");
}

}  // namespace
}  // namespace kestrune::platform::vintagestory
