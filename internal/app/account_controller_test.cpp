// The accounts controller as the page reaches it: through the container's
// dispatcher, over the real accounts service, a loopback fake of the game's
// account service and an in-memory keyring.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/credentials/credentials_testing.hpp"
#include "internal/transport/bridge/call_runner.hpp"
#include "testing/fake_server.hpp"

namespace kestrune::app {
namespace {

using bridge::Json;

constexpr char kKey[] = "KEY-abc123";
constexpr char kSignature[] = "SIG-def456";

base::Context Background() { return base::Context::Background(); }

std::string SessionReply(const std::string& name) {
  return Json{{"valid", true},
              {"sessionkey", kKey},
              {"sessionsignature", kSignature},
              {"uid", "uid-" + name},
              {"playername", name}}
      .dump();
}

// The game's account service: "totp@example.com" must send the code
// "123456"; "held@example.com" waits until the test lets it go; every
// other address with the password "pw" signs in as the part before the at
// sign.
class FakeAccountService {
 public:
  FakeAccountService() {
    server_.Post("/v2/gamelogin", [this](const httplib::Request& req,
                                         httplib::Response& res) {
      const std::string email = req.get_param_value("email");
      const std::string name = email.substr(0, email.find('@'));
      if (email == "held@example.com") {
        std::unique_lock lock(mu_);
        arrived_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
      }
      if (email == "totp@example.com" &&
          req.get_param_value("totpcode") != "123456") {
        res.set_content(req.has_param("totpcode")
                            ? R"({"valid":false,"reason":"invalidtotpcode"})"
                            : R"({"valid":false,"reason":"requiretotpcode",)"
                              R"("prelogintoken":"pre-1"})",
                        "application/json");
        return;
      }
      if (req.get_param_value("password") != "pw") {
        res.set_content(R"({"valid":false,"reason":"invalidemailorpassword"})",
                        "application/json");
        return;
      }
      res.set_content(SessionReply(name), "application/json");
    });
    server_.Post("/clientvalidate",
                 testsupport::Respond(200, R"({"valid":true})"));
    server_.Start();
  }
  ~FakeAccountService() {
    Release();
    server_.Stop();
  }

  void AwaitHeldRequest() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return arrived_; });
  }
  void Release() {
    std::scoped_lock lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  testsupport::FakeServer server_{testsupport::Scheme::kHttps};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool released_ = false;
};

class AccountControllerTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    std::ofstream(TempPath("fake-ca.pem")) << fake_.server_.CertificatePEM();
    Options options;
    options.account_service_url = fake_.server_.BaseUrl();
    options.extra_ca_file = TempPath("fake-ca.pem");
    options.keyring = keyring_;
    auto app = NewWithHome(Home(), options);
    ASSERT_TRUE(app) << app.error().Text();
    app_ = std::move(*app);
    testkit::StartUp(*app_, window_, Background());
  }
  void TearDown() override {
    if (app_) app_->Shutdown(Background());
    app_.reset();
    HomeTest::TearDown();
  }

  bridge::Reply CallOn(const std::string& method, Json args = Json::array()) {
    return app_->Controllers().Dispatch(
        bridge::Call{"AccountController", method, std::move(args)});
  }
  // The resolved value; a test failure when the call was rejected.
  Json Value(const std::string& method, Json args = Json::array()) {
    bridge::Reply reply = CallOn(method, std::move(args));
    EXPECT_TRUE(reply.ok) << method << ": " << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }

  FakeAccountService fake_;
  std::shared_ptr<platform::credentials::testkit::MemoryBackend> keyring_ =
      std::make_shared<platform::credentials::testkit::MemoryBackend>();
  testkit::NoWindow window_;
  std::unique_ptr<Container> app_;
};

TEST_F(AccountControllerTest, SignInWithTheOneTimeCodeStepGivesThePageRecord) {
  Json challenge = Value("Login", Json::array({"totp@example.com", "pw"}));
  EXPECT_EQ(challenge["status"], "totp_required");
  ASSERT_TRUE(challenge["flowId"].is_string());
  EXPECT_FALSE(challenge.contains("account"));
  EXPECT_FALSE(challenge.contains("message"));
  const Json flow = challenge["flowId"];

  bridge::Reply blank = CallOn("CompleteTOTP", Json::array({flow, " "}));
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.body, "VALIDATION_ERROR: Enter the authentication code");
  Json wrong = Value("CompleteTOTP", Json::array({flow, "000000"}));
  EXPECT_EQ(wrong["status"], "invalid_credentials");
  EXPECT_FALSE(wrong.contains("account"));

  bridge::Reply signed_in =
      CallOn("CompleteTOTP", Json::array({flow, "123456"}));
  ASSERT_TRUE(signed_in.ok) << signed_in.body;
  for (const char* secret : {kKey, kSignature, "uid-totp", "pre-1"}) {
    EXPECT_EQ(signed_in.body.find(secret), std::string::npos) << secret;
  }
  Json result = Json::parse(signed_in.body);
  EXPECT_EQ(result["status"], "success");
  EXPECT_FALSE(result.contains("flowId"));
  const Json account = result["account"];
  EXPECT_EQ(account["username"], "totp");
  EXPECT_EQ(account["displayName"], "totp");
  EXPECT_EQ(account["email"], "totp@example.com");
  EXPECT_EQ(account["status"], "valid");
  EXPECT_EQ(account["isDefault"], true);
  ASSERT_TRUE(account["lastValidatedAt"].is_string());
  std::set<std::string> keys;
  for (const auto& [key, value] : account.items()) keys.insert(key);
  EXPECT_EQ(keys,
            (std::set<std::string>{"id", "username", "displayName", "email",
                                   "status", "isDefault", "lastValidatedAt"}));

  // The flow is used up; cancelling it, or one never started, resolves.
  bridge::Reply again = CallOn("CompleteTOTP", Json::array({flow, "123456"}));
  EXPECT_EQ(again.body, "AUTH_FLOW_EXPIRED: The login attempt has expired");
  EXPECT_EQ(CallOn("CancelLogin", Json::array({flow})).body, "null");
  EXPECT_EQ(CallOn("CancelLogin", Json::array({"never"})).body, "null");

  Json listed = Value("ListAccounts");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], account);
}

TEST_F(AccountControllerTest, CancelledFlowIsGoneAndBadInputIsRefused) {
  Json challenge = Value("Login", Json::array({"totp@example.com", "pw"}));
  ASSERT_TRUE(CallOn("CancelLogin", Json::array({challenge["flowId"]})).ok);
  EXPECT_EQ(
      CallOn("CompleteTOTP", Json::array({challenge["flowId"], "123456"})).body,
      "AUTH_FLOW_EXPIRED: The login attempt has expired");

  struct Case {
    const char* method;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"Login", Json::array({"no-at-sign", "pw"}),
       "VALIDATION_ERROR: Enter a valid email address"},
      {"Login", Json::array({"ann@example.com", ""}),
       "VALIDATION_ERROR: Enter your password"},
      {"Login", Json::array({"ann@example.com"}),
       "AccountController.Login: expects 2 argument(s), got 1"},
      {"Login", Json::array({5, "pw"}),
       "AccountController.Login: json: cannot unmarshal number into "
       "argument 1 of type string"},
      {"ReauthenticateAccount", Json::array({"a", "b"}),
       "AccountController.ReauthenticateAccount: expects 3 argument(s), got 2"},
      {"SetDefaultAccount", Json::array({Json::object()}),
       "AccountController.SetDefaultAccount: json: cannot unmarshal object "
       "into argument 1 of type string"},
      {"CancelLogin", Json::array(),
       "AccountController.CancelLogin: expects 1 argument(s), got 0"},
  };
  for (const Case& c : cases) {
    bridge::Reply reply = CallOn(c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body, c.text) << c.method;
  }
  Json refused = Value("Login", Json::array({"ann@example.com", "wrong"}));
  EXPECT_EQ(refused, (Json{{"status", "invalid_credentials"}}));
  EXPECT_EQ(Value("ListAccounts"), Json::array());
}

TEST_F(AccountControllerTest, SelectValidateReauthenticateAndRemove) {
  const std::string ann =
      Value("Login", Json::array({"ann@example.com", "pw"}))["account"]["id"]
          .get<std::string>();
  const std::string bob =
      Value("Login", Json::array({"bob@example.com", "pw"}))["account"]["id"]
          .get<std::string>();

  EXPECT_EQ(CallOn("SetDefaultAccount", Json::array({bob})).body, "null");
  Json listed = Value("ListAccounts");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], bob);  // the default first
  EXPECT_EQ(listed[0]["isDefault"], true);
  EXPECT_EQ(listed[1]["isDefault"], false);

  Json validated = Value("ValidateAccount", Json::array({ann}));
  EXPECT_EQ(validated["id"], ann);
  EXPECT_EQ(validated["status"], "valid");
  Json again = Value("ReauthenticateAccount",
                     Json::array({ann, "ann@example.com", "pw"}));
  EXPECT_EQ(again["status"], "success");
  EXPECT_EQ(again["account"]["id"], ann);
  EXPECT_EQ(CallOn("ReauthenticateAccount",
                   Json::array({"missing", "ann@example.com", "pw"}))
                .body.substr(0, 18),
            "ACCOUNT_NOT_FOUND:");

  EXPECT_EQ(CallOn("RemoveAccount", Json::array({bob})).body, "null");
  EXPECT_FALSE(keyring_->Blob(bob));
  listed = Value("ListAccounts");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], ann);
}

TEST_F(AccountControllerTest, AWaitingSignInHoldsUpNeitherListNorCancel) {
  Json challenge = Value("Login", Json::array({"totp@example.com", "pw"}));
  bridge::CallRunner runner(app_->Controllers());
  std::promise<bridge::Reply> held;
  ASSERT_TRUE(runner.Submit(
      bridge::Call{"AccountController", "Login",
                   Json::array({"held@example.com", "pw"})},
      [&held](bridge::Reply reply) { held.set_value(std::move(reply)); }));
  fake_.AwaitHeldRequest();

  EXPECT_EQ(Value("ListAccounts"), Json::array());
  EXPECT_EQ(CallOn("CancelLogin", Json::array({challenge["flowId"]})).body,
            "null");
  fake_.Release();
  bridge::Reply reply = held.get_future().get();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body)["account"]["username"], "held");
  runner.Close();
}

}  // namespace
}  // namespace kestrune::app
