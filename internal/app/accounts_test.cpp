// The accounts service over its real adapters: the account rows in SQLite,
// the account service client against a loopback HTTPS fake that records
// each form, and the credential store over an in-memory keyring.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "internal/accounts/errors.hpp"
#include "internal/accounts/service.hpp"
#include "internal/app/accounts_wiring.hpp"
#include "internal/app/startup.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/credentials/credentials_testing.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "internal/platform/vintagestory/auth_client.hpp"
#include "testing/fake_server.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using accounts::Account;
using accounts::LoginResult;

// These strings are distinctive so that tests can search database files and log text for them and
// count a hit as a leak. They hold no character that form encoding changes, so request bodies can
// be compared literally.
constexpr char kPassword[] = "pa55-word";
constexpr char kKey[] = "session-KEY-1";
constexpr char kSignature[] = "session-SIG-1";

// The arguments are pasted into the JSON unescaped, so they must not contain a quote or a
// backslash. Passing another key lets a test tell a newer secret from the one stored before.
std::string SessionReply(const std::string& uid, const std::string& name,
                         const std::string& key = kKey,
                         const std::string& signature = kSignature) {
  return R"({"valid":true,"sessionkey":")" + key +
         R"(","sessionsignature":")" + signature + R"(","uid":")" + uid +
         R"(","playername":")" + name + R"("})";
}

// The account rows, with failures and a pause to order a race.
class ScriptedRows final : public accounts::Repository {
 public:
  explicit ScriptedRows(std::shared_ptr<platform::sqlite::Database> db)
      : rows_(std::move(db)) {}

  // Both switches start off, which makes the class a plain pass-through. They are read without a
  // lock, so set them only between service calls.
  bool fail_save_and_select = false;
  bool fail_delete = false;

  base::Result<std::vector<Account>> ListAccounts(
      const base::Context& ctx) override {
    return rows_.ListAccounts(ctx);
  }
  base::Result<Account> GetAccount(const base::Context& ctx,
                                   std::string_view id) override {
    return rows_.GetAccount(ctx, id);
  }
  base::Status SaveAccount(const base::Context& ctx,
                           const Account& a) override {
    return rows_.SaveAccount(ctx, a);
  }
  base::Status SaveAccountAndSelect(const base::Context& ctx, const Account& a,
                                    bool select) override {
    // The failure comes before SQLite is reached, so the stored row stays exactly as it was. Login
    // is expected to hand this error text back unchanged.
    if (fail_save_and_select) return base::Fail("disk I/O error");
    return rows_.SaveAccountAndSelect(ctx, a, select);
  }
  base::Status SetDefaultAccount(const base::Context& ctx,
                                 std::string_view id) override {
    return rows_.SetDefaultAccount(ctx, id);
  }
  base::Status DeleteAccount(const base::Context& ctx,
                             std::string_view id) override {
    // The row survives an injected failure, so a test can clear the switch and remove the same
    // account again.
    if (fail_delete) return base::Fail("disk I/O error");
    return rows_.DeleteAccount(ctx, id);
  }

 private:
  platform::sqlite::AccountRows rows_;
};

// One service is wired per test. The fake's handlers run on server threads, so the handlers, the
// clock and the cleanup list are shared across threads and guarded by mu_.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The route passes the member by reference and Reply reads it on each request, so a handler
    // installed after the server has started applies from the next request on.
    server_.Post("/v2/gamelogin", [this](const httplib::Request& req,
                                         httplib::Response& res) {
      Reply(login_, req, res);
    });
    server_.Post("/clientvalidate", [this](const httplib::Request& req,
                                           httplib::Response& res) {
      Reply(validate_, req, res);
    });
    server_.Start();
    auto db = platform::sqlite::Database::Open((dir_ / "kestrune.db").string());
    // A failure here leaves SetUp early with the service still null. The test body is then skipped
    // but TearDown runs, so it has to cope with members that were not filled in.
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    rows_ = std::make_unique<ScriptedRows>(db_);
    // One store object fills both the credentials and the pending port below, so the secret and
    // the journal of unfinished commits are kept by the same instance.
    store_ = std::make_unique<platform::credentials::Store>(keyring_,
                                                            Journal().string());
    velquist::vshttp::ClientOptions options;
    // The fake serves HTTPS with its own certificate, so the client has to be told to accept it or
    // the TLS handshake would fail.
    options.extra_ca_pem = server_.CertificatePEM();
    auth_.emplace(
        velquist::vshttp::Options{.base_url = server_.BaseUrl(),
                                  .http = velquist::vshttp::Client(options)});
    // The service gets raw pointers to the rows, client, store and gate, so all of them must
    // outlive it. Its clock is now_, so the five-minute flow lifetime passes only when a test
    // calls Advance.
    service_ = std::make_unique<accounts::Service>(accounts::Service::Ports{
        .repository = rows_.get(),
        .authenticator = &*auth_,
        .credentials = store_.get(),
        .pending = store_.get(),
        .cleanup_instances =
            [this](const base::Context&, std::string_view id) {
              // The callback only records the id and reports success. That is enough to show when,
              // and how often, a removal asks for the cleanup.
              std::scoped_lock lock(mu_);
              cleaned_.emplace_back(id);
              return base::Ok();
            },
        .gate = &gate_,
        .flow_ttl = std::chrono::minutes(5),
        .now = [this] {
          std::scoped_lock lock(mu_);
          return now_;
        },
    });
  }

  void TearDown() override {
    // The client's pooled connections first, so the fake stops at once.
    service_.reset();
    // The service points into this client, so the client may go only after the service has been
    // reset.
    auth_.reset();
    server_.Stop();
    // The pointer is null when opening failed in SetUp, or when a test has closed and released the
    // database itself.
    if (db_) (void)db_->Close();
  }

  using Handler = std::function<void(const httplib::Request&,
                                     httplib::Response&)>;
  void Reply(Handler& which, const httplib::Request& req,
             httplib::Response& res) {
    Handler handler;
    {
      // The handler is copied under the lock and run outside it. A handler may block for a long
      // time, and holding mu_ meanwhile would stall the service's clock and deadlock a test that
      // calls OnLogin to let things move on.
      std::scoped_lock lock(mu_);
      handler = which;
    }
    handler(req, res);
  }
  void OnLogin(Handler h) {
    std::scoped_lock lock(mu_);
    login_ = std::move(h);
  }
  void OnValidate(Handler h) {
    std::scoped_lock lock(mu_);
    validate_ = std::move(h);
  }
  void Advance(base::Duration d) {
    std::scoped_lock lock(mu_);
    now_ += d;
  }
  base::Time Now() {
    std::scoped_lock lock(mu_);
    return now_;
  }

  fs::path Journal() const {
    return dir_ / "security" / "pending-credential-commits.json";
  }

  // A successful sign-in as the game account `uid`.
  Account SignIn(const std::string& uid, const std::string& name,
                 const std::string& key = kKey) {
    // This handler stays installed after the helper returns, so later logins get the same session
    // until OnLogin is called again.
    OnLogin(testsupport::Respond(200, SessionReply(uid, name, key)));
    auto result =
        service_->Login(base::Context(), name + "@example.com", kPassword);
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed sign-in is recorded
    // here, and the test goes on with an empty Account.
    EXPECT_TRUE(result) << result.error().Text();
    EXPECT_EQ(result ? result->status : "", "success");
    return result && result->account ? *result->account : Account{};
  }

  // Reads through the repository and not the service, so a test sees what was really stored.
  Account Row(const std::string& id) {
    auto row = rows_->GetAccount(base::Context(), id);
    EXPECT_TRUE(row) << row.error().Text();
    return row ? *row : Account{};
  }

  // Declared first and so destroyed last, after the members that use files inside it.
  testsupport::TempDir dir_{"kestrune-accounts"};
  testsupport::FakeServer server_{testsupport::Scheme::kHttps};
  std::shared_ptr<platform::sqlite::Database> db_;
  std::unique_ptr<ScriptedRows> rows_;
  std::shared_ptr<platform::credentials::testkit::MemoryBackend> keyring_ =
      std::make_shared<platform::credentials::testkit::MemoryBackend>();
  std::unique_ptr<platform::credentials::Store> store_;
  std::optional<platform::vintagestory::AuthClient> auth_;
  mutations::Gate gate_;
  std::unique_ptr<accounts::Service> service_;

  std::mutex mu_;
  // The default answer is an error, so a test that signs in must install its own reply first.
  // Validation accepts by default, as most tests do not care about it.
  Handler login_ = testsupport::Respond(500, "{}");
  Handler validate_ = testsupport::Respond(200, R"({"valid":true})");
  // A fixed start, 490,560 hours after the clock's zero, keeps expiry and timestamp checks
  // independent of the real time.
  base::Time now_ = base::Time(std::chrono::hours(24 * 365 * 56));
  std::vector<std::string> cleaned_;
};

TEST_F(AccountsTest, AFirstSignInIsTheDefaultAndItsSecretsStayInTheKeyring) {
  // The recorder is created before the sign-in so that the records written during it are captured
  // for the search at the end.
  testsupport::LogRecorder log;
  OnLogin(testsupport::Respond(200, SessionReply("uid-1", "Ann")));
  // The spaces around the address are deliberate: both the stored email and the form sent to the
  // server must have them trimmed.
  auto result = service_->Login(base::Context(), "  ann@example.com ", kPassword);
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->status, "success");
  ASSERT_TRUE(result->account);
  const Account& account = *result->account;
  EXPECT_TRUE(account.is_default);
  EXPECT_EQ(account.email, "ann@example.com");
  EXPECT_EQ(account.status, "valid");
  // The secrets are blanked in the account handed to the caller, although the keyring entry
  // checked below holds them.
  EXPECT_TRUE(account.session_key.empty() && account.session_signature.empty());
  // The pattern is that of a random UUID: the third group starts with the version digit 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      account.id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                 "[0-9a-f]{12}")));
  // The whole blob is compared, so a change of field name, order or version shows up here. Entries
  // already stored in keyrings have this form.
  EXPECT_EQ(keyring_->Blob(account.id),
            std::string(R"({"version":1,"sessionKey":")") + kKey +
                R"(","sessionSignature":")" + kSignature + R"("})");
  // The journal exists only while a commit is unfinished, so a completed sign-in must leave none
  // behind.
  EXPECT_FALSE(fs::exists(Journal()));
  EXPECT_EQ(server_.Requests().back().body,
            "email=ann%40example.com&password=pa55-word");

  // Closing first lets SQLite finish with its files before their bytes are read. Releasing the
  // pointer keeps TearDown from closing the database a second time.
  ASSERT_TRUE(db_->Close());
  db_.reset();
  // In WAL mode recent writes can sit in the second file before they reach the main one, so
  // searching only the database file could miss a leak.
  for (const char* file : {"kestrune.db", "kestrune.db-wal"}) {
    const std::string bytes = testsupport::ReadFile(dir_ / file);
    for (const char* secret : {kKey, kSignature, kPassword}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << file << " " << secret;
    }
  }
  for (const base::log::Record& r : log.Records()) {
    std::string text = r.message;
    for (const auto& a : r.attrs) text += " " + base::log::ValueText(a.value);
    for (const char* secret : {kKey, kSignature, kPassword}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
}

TEST_F(AccountsTest, AOneTimeCodeFlowRetriesAWrongCodeThenCommits) {
  OnLogin(testsupport::Respond(
      200, R"({"valid":false,"reason":"requiretotpcode","prelogintoken":"pre-7"})"));
  auto started = service_->Login(base::Context(), "ann@example.com", kPassword);
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_EQ(started->status, "totp_required");
  // A UUID in text form has 36 characters. Eight digits, a dash, four digits and another dash fill
  // indexes 0 to 13, which puts the version digit at index 14.
  EXPECT_EQ(started->flow_id.size(), 36u);
  EXPECT_EQ(started->flow_id[14], '4');

  OnLogin(testsupport::Respond(200, R"({"valid":false,"reason":"invalidtotpcode"})"));
  auto wrong = service_->CompleteTOTP(base::Context(), started->flow_id, "111111");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, "invalid_credentials");

  OnLogin(testsupport::Respond(200, SessionReply("uid-1", "Ann")));
  // The same flow id is used again, so a wrong code must leave the flow alive.
  auto done = service_->CompleteTOTP(base::Context(), started->flow_id,
                                     " 222222 ");
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(done->status, "success");
  // The second step sends the email and password again with the token from the first reply, so the
  // flow has to hold them until it ends. The code arrives trimmed.
  EXPECT_EQ(server_.Requests().back().body,
            "email=ann%40example.com&password=pa55-word&prelogintoken=pre-7&"
            "totpcode=222222");
  // Success uses the flow up. Even a well-formed code is then answered as if the flow had expired.
  auto again = service_->CompleteTOTP(base::Context(), started->flow_id, "3");
  ASSERT_FALSE(again);
  EXPECT_EQ(errs::CodeOf(again.error()), "AUTH_FLOW_EXPIRED");
}

TEST_F(AccountsTest, AFlowExpiresAtFiveMinutes) {
  OnLogin(testsupport::Respond(
      200, R"({"valid":false,"reason":"requiretotpcode","prelogintoken":"p"})"));
  auto started = service_->Login(base::Context(), "ann@example.com", kPassword);
  ASSERT_TRUE(started);
  // This tests the edge itself: at exactly five minutes the flow is already gone, so it lives
  // strictly less than its lifetime setting.
  Advance(std::chrono::minutes(5));
  auto late = service_->CompleteTOTP(base::Context(), started->flow_id, "1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(),
            "AUTH_FLOW_EXPIRED: The login attempt has expired");
  // Cancelling an id that is not known succeeds, so a caller need not check whether the flow still
  // exists.
  EXPECT_TRUE(service_->CancelLogin("never-issued"));
}

TEST_F(AccountsTest, BadInputFailsBeforeAnyRequest) {
  struct Case {
    std::string email, password, code, error;
  };
  // A row with an empty code goes to Login, the others to CompleteTOTP, which ignores their empty
  // email and password. Seventeen characters is one over the limit, and a code of spaces is empty
  // once trimmed.
  const Case cases[] = {
      {"   ", "pw", "", "VALIDATION_ERROR: Enter a valid email address"},
      {"ann.example.com", "pw", "", "VALIDATION_ERROR: Enter a valid email address"},
      {"ann@example.com", "", "", "VALIDATION_ERROR: Enter your password"},
      {"", "", std::string(17, '1'),
       "VALIDATION_ERROR: Enter the authentication code"},
      {"", "", "   ", "VALIDATION_ERROR: Enter the authentication code"},
  };
  for (const Case& c : cases) {
    auto result = c.code.empty()
                      ? service_->Login(base::Context(), c.email, c.password)
                      : service_->CompleteTOTP(base::Context(), "flow", c.code);
    ASSERT_FALSE(result) << c.email;
    EXPECT_EQ(result.error().Text(), c.error);
  }
  // Checked once after the loop, so it covers the whole table: none of these inputs may reach the
  // server.
  EXPECT_EQ(server_.RequestCount(), 0u);
  // A code of 16 bytes is taken; the flow is what is missing.
  EXPECT_EQ(errs::CodeOf(service_->CompleteTOTP(base::Context(), "flow",
                                                std::string(16, '1'))
                             .error()),
            "AUTH_FLOW_EXPIRED");
}

TEST_F(AccountsTest, SigningInAgainUpdatesTheSameGameAccount) {
  const Account first = SignIn("uid-1", "Ann");
  // The clock moves so that the creation and update times differ. Otherwise a second sign-in that
  // wrongly reset created_at would go unnoticed.
  Advance(std::chrono::minutes(1));
  const Account second = SignIn("uid-2", "Bob");
  EXPECT_FALSE(second.is_default) << "only the first account is the default";
  // Name, email and key all differ from the first sign-in and only the uid matches, so the row
  // must be found by uid and not by address.
  const Account again = SignIn("uid-1", "Annie", "key-2");
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.created_at, first.created_at);
  EXPECT_TRUE(again.is_default);
  EXPECT_EQ(again.display_name, "Annie");
  EXPECT_EQ(again.updated_at, Now());
  EXPECT_NE(keyring_->Blob(first.id)->find("key-2"), std::string::npos);
  EXPECT_EQ(service_->ListAccounts(base::Context())->size(), 2u);
}

TEST_F(AccountsTest, AReauthenticationAsAnotherGameAccountWritesNothing) {
  const Account ann = SignIn("uid-1", "Ann");
  const std::string blob = *keyring_->Blob(ann.id);
  // The password is accepted and the session is valid; only the uid is wrong. That is reported as
  // a status in a successful result, while the unknown account id further down is an error.
  OnLogin(testsupport::Respond(200, SessionReply("uid-9", "Mallory", "k9")));
  auto result = service_->ReauthenticateAccount(base::Context(), ann.id,
                                                "ann@example.com", kPassword);
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->status, "invalid_credentials");
  EXPECT_EQ(keyring_->Blob(ann.id), blob);
  EXPECT_EQ(Row(ann.id).display_name, "Ann");
  EXPECT_EQ(errs::CodeOf(service_
                             ->ReauthenticateAccount(base::Context(), "none",
                                                     "a@b", "pw")
                             .error()),
            "ACCOUNT_NOT_FOUND");
}

TEST_F(AccountsTest, AFailingRowWriteLeavesTheSecretAsItWas) {
  // A sign-in stores the secret before the row, so a failing row write has to undo the secret.
  // With no earlier secret, undoing means deleting the entry.
  rows_->fail_save_and_select = true;
  OnLogin(testsupport::Respond(200, SessionReply("uid-1", "Ann")));
  auto fresh = service_->Login(base::Context(), "ann@example.com", kPassword);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().Text(), "disk I/O error");
  EXPECT_EQ(keyring_->Size(), 0u) << "a new account leaves no secret";
  EXPECT_FALSE(fs::exists(Journal()));

  rows_->fail_save_and_select = false;
  const Account ann = SignIn("uid-1", "Ann");
  const std::string blob = *keyring_->Blob(ann.id);
  // Now an older secret exists, so undoing the same failure must put the old blob back instead of
  // deleting the entry.
  rows_->fail_save_and_select = true;
  OnLogin(testsupport::Respond(200, SessionReply("uid-1", "Ann", "key-2")));
  ASSERT_FALSE(service_->Login(base::Context(), "ann@example.com", kPassword));
  EXPECT_EQ(keyring_->Blob(ann.id), blob) << "the previous secret is back";
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(AccountsTest, ValidationRecordsTheAnswerOrLeavesTheRow) {
  const Account ann = SignIn("uid-1", "Ann");
  Advance(std::chrono::hours(1));

  auto valid = service_->ValidateAccount(base::Context(), ann.id);
  ASSERT_TRUE(valid) << valid.error().Text();
  EXPECT_TRUE(valid->session_key.empty() && valid->session_signature.empty());
  EXPECT_EQ(Row(ann.id).last_validated_at, Now());
  // Unlike ValidateAccount, this variant returns the account with its session key filled in, for
  // callers that need to use the session.
  auto authorized = service_->ValidateAuthorizedAccount(base::Context(), ann.id);
  ASSERT_TRUE(authorized);
  EXPECT_EQ(authorized->session_key, kKey);
  EXPECT_EQ(server_.Requests().back().body,
            std::string("sessionkey=") + kKey + "&uid=uid-1");

  OnValidate(testsupport::Respond(200, R"({"valid":false})"));
  auto rejected = service_->ValidateAccount(base::Context(), ann.id);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().Text(),
            "SESSION_EXPIRED: The account session has expired");
  EXPECT_EQ(Row(ann.id).status, "expired");

  // The clock moves on so that a write to the row during the offline attempt would show as a
  // changed updated_at.
  Advance(std::chrono::hours(1));
  server_.Stop();  // unreachable from here on
  const Account before = Row(ann.id);
  auto offline = service_->ValidateAccount(base::Context(), ann.id);
  ASSERT_FALSE(offline);
  // An unreachable server says nothing about the session, so the error is marked retryable and the
  // row keeps its state.
  EXPECT_EQ(errs::CodeOf(offline.error()), "AUTH_NETWORK_ERROR");
  EXPECT_TRUE(errs::Find(offline.error())->retryable);
  EXPECT_EQ(Row(ann.id).updated_at, before.updated_at);

  // The server is still down, so getting this error and not a network error shows that the missing
  // secret is noticed before a request is made.
  ASSERT_TRUE(keyring_->Delete(base::Context(), "com.kestrune.launcher", ann.id));
  auto missing = service_->ValidateAccount(base::Context(), ann.id);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "SESSION_EXPIRED: The account needs to be authenticated again");
  EXPECT_EQ(Row(ann.id).status, "needs_reauth");
}

TEST_F(AccountsTest, RemovalCleansTheInstancesAndRestoresTheSecretOnFailure) {
  const Account ann = SignIn("uid-1", "Ann");
  rows_->fail_delete = true;
  ASSERT_FALSE(service_->RemoveAccount(base::Context(), ann.id));
  EXPECT_TRUE(keyring_->Blob(ann.id)) << "written back";
  rows_->fail_delete = false;
  ASSERT_TRUE(service_->RemoveAccount(base::Context(), ann.id));
  EXPECT_FALSE(keyring_->Blob(ann.id));
  EXPECT_EQ(errs::CodeOf(rows_->GetAccount(base::Context(), ann.id).error()),
            "ACCOUNT_NOT_FOUND");
  std::scoped_lock lock(mu_);
  // The id appears twice because the cleanup also ran in the attempt whose row delete failed. A
  // real cleanup must therefore tolerate being repeated for the same account.
  EXPECT_EQ(cleaned_, (std::vector<std::string>{ann.id, ann.id}));
}

TEST_F(AccountsTest, StaleValidationTakesAccountsDueByTheClock) {
  testsupport::LogRecorder log;
  const Account exactly = SignIn("uid-1", "Ann");
  Advance(std::chrono::hours(1));
  const Account recent = SignIn("uid-2", "Bob");
  Account never = SignIn("uid-3", "Cid");
  // A sign-in counts as a validation, so the time has to be cleared by hand to get an account that
  // was never validated. Such an account is due at once.
  never.last_validated_at.reset();
  ASSERT_TRUE(rows_->SaveAccount(base::Context(), never));
  Account no_uid = SignIn("uid-4", "Dee");
  // Without a uid there is nothing to send for validation, so this account must be skipped
  // although it too has no validation time.
  no_uid.uid.clear();
  no_uid.last_validated_at.reset();
  ASSERT_TRUE(rows_->SaveAccount(base::Context(), no_uid));
  // Ann is now 1 + 23 = 24 hours old, which equals the limit and counts as due. Bob at 23 hours
  // does not.
  Advance(std::chrono::hours(23));  // Ann exactly 24 h ago, Bob 23 h ago

  const size_t before = server_.RequestCount();
  service_->ValidateStaleAccounts(base::Context(), std::chrono::hours(24));
  std::set<std::string> validated;
  auto requests = server_.Requests();
  for (size_t i = before; i < requests.size(); ++i) {
    // The body reads "sessionkey=...&uid=uid-1", and cutting at "uid=" leaves "uid=uid-1". The set
    // makes the order of validation irrelevant.
    validated.insert(requests[i].body.substr(requests[i].body.find("uid=")));
  }
  EXPECT_EQ(validated, (std::set<std::string>{"uid=uid-1", "uid=uid-3"}));
  EXPECT_EQ(Row(exactly.id).last_validated_at, Now());
  EXPECT_NE(Row(recent.id).last_validated_at, Now());
  size_t counted = 0;
  for (const base::log::Record& r : log.Records()) {
    if (r.message != "validated stale accounts") continue;
    ++counted;
    EXPECT_EQ(base::log::ValueText(r.attrs.at(0).value), "2");
  }
  EXPECT_EQ(counted, 1u);
}

// A validation that stalls at the account service while the account signs
// in again and another is selected must not undo either.
TEST_F(AccountsTest, AStalledValidationDoesNotOverwriteWhatHappenedMeanwhile) {
  const Account ann = SignIn("uid-1", "Ann");
  const Account bob = SignIn("uid-2", "Bob");
  std::mutex m;
  std::condition_variable cv;
  bool arrived = false, release = false;
  // The handler holds the request open until the test releases it. By the time arrived is set, the
  // service has already sent the old session, so its later answer is about a session that has been
  // replaced.
  OnValidate([&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    arrived = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    res.set_content(R"({"valid":false})", "application/json");
  });
  std::thread validation([&] {
    (void)service_->ValidateAccount(base::Context(), ann.id);
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return arrived; });
  }
  OnLogin(testsupport::Respond(
      200, SessionReply("uid-1", "Annabel", "key-new", "sig-new")));
  // This login and the selection below must finish while the validation is stalled. If the service
  // held a lock they need across the request, the test would hang here.
  auto resigned =
      service_->Login(base::Context(), "annabel@example.com", kPassword);
  ASSERT_TRUE(resigned && resigned->status == "success");
  ASSERT_TRUE(service_->SelectAccount(base::Context(), bob.id));
  {
    std::scoped_lock lock(m);
    release = true;
  }
  cv.notify_all();
  // The thread uses locals of this test by reference and writes its result late, so it has to end
  // before the rows are read.
  validation.join();

  const Account now_ann = Row(ann.id);
  EXPECT_EQ(now_ann.display_name, "Annabel");
  EXPECT_EQ(now_ann.email, "annabel@example.com");
  // The rejection concerned the old key, so it must not mark the account expired now that it has a
  // new one.
  EXPECT_EQ(now_ann.status, "valid");
  auto all = rows_->ListAccounts(base::Context());
  ASSERT_TRUE(all);
  // Saving a stale copy of Ann's row could bring back her old default flag beside Bob's, so the
  // number of defaults is checked as well as Bob's own flag.
  EXPECT_EQ(std::count_if(all->begin(), all->end(),
                          [](const Account& a) { return a.is_default; }),
            1);
  EXPECT_TRUE(Row(bob.id).is_default);
}

// The account service's answer without a network: always the same session.
class FixedAuthenticator final : public accounts::Authenticator {
 public:
  explicit FixedAuthenticator(std::string key) : key_(std::move(key)) {}
  accounts::LoginAttempt Login(const base::Context&, std::string_view,
                               std::string_view, std::string_view,
                               std::string_view) override {
    // The uid is fixed, so a second sign-in with another key updates the same account instead of
    // adding one.
    return {accounts::Session{key_, "sig", "uid-1", "Ann"}, std::nullopt};
  }
  base::Result<bool> Validate(const base::Context&, std::string_view,
                              std::string_view) override {
    return true;
  }

 private:
  std::string key_;
};

// Account rows whose combined write reports on `ready_fd` and then never
// returns, so the process can be killed right inside the commit.
class BlockingRows final : public accounts::Repository {
 public:
  BlockingRows(std::shared_ptr<platform::sqlite::Database> db, int ready_fd)
      : rows_(std::move(db)), ready_fd_(ready_fd) {}
  base::Result<std::vector<Account>> ListAccounts(
      const base::Context& ctx) override {
    return rows_.ListAccounts(ctx);
  }
  base::Result<Account> GetAccount(const base::Context& ctx,
                                   std::string_view id) override {
    return rows_.GetAccount(ctx, id);
  }
  base::Status SaveAccount(const base::Context& ctx,
                           const Account& a) override {
    return rows_.SaveAccount(ctx, a);
  }
  base::Status SaveAccountAndSelect(const base::Context&, const Account&,
                                    bool) override {
    // One byte tells the parent that the commit has reached the row write. The secret has been
    // stored by then and the row has not.
    const char ready = 'r';
    (void)!::write(ready_fd_, &ready, 1);
    // pause returns after a handled signal, so the loop is needed to keep the call from ever
    // returning.
    for (;;) ::pause();
  }
  base::Status SetDefaultAccount(const base::Context& ctx,
                                 std::string_view id) override {
    return rows_.SetDefaultAccount(ctx, id);
  }
  base::Status DeleteAccount(const base::Context& ctx,
                             std::string_view id) override {
    return rows_.DeleteAccount(ctx, id);
  }

 private:
  platform::sqlite::AccountRows rows_;
  int ready_fd_;
};

// The child process and the parent share state only through files, so the keyring here is a folder
// and not the in-memory one, which would die with the child.
class AccountsCrashTest : public ::testing::Test {
 protected:
  fs::path Db() const { return dir_ / "kestrune.db"; }
  fs::path Journal() const {
    return dir_ / "security" / "pending-credential-commits.json";
  }
  fs::path KeyringFolder() const { return dir_ / "keyring"; }

  // Signs in as "uid-1" with `key` in a child process that is killed by
  // SIGKILL while its row write is under way.
  void SignInAndDie(const std::string& key) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // The child opens its own connection after the fork, because an SQLite connection must not
      // be carried across one.
      auto db = platform::sqlite::Database::Open(Db().string());
      // _exit skips the exit handlers and buffered output inherited from the test process, which
      // the child must not run or flush.
      if (!db) ::_exit(2);
      BlockingRows rows(*db, ready[1]);
      platform::credentials::Store store(
          std::make_shared<platform::credentials::testkit::FolderBackend>(
              KeyringFolder()),
          Journal().string());
      FixedAuthenticator auth(key);
      accounts::Service service(accounts::Service::Ports{
          .repository = &rows,
          .authenticator = &auth,
          .credentials = &store,
          .pending = &store,
      });
      (void)service.Login(base::Context(), "ann@example.com", "pw");
      ::_exit(3);  // never reached: the row write blocks
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so if the child exits early the read returns 0 and
    // fails the check instead of blocking forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child reached the row";
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting ensures that the child is gone and its file locks are released before the next start
    // opens the same files.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The journal's presence proves that the kill landed inside the commit. Without it there would
    // be nothing to repair.
    ASSERT_TRUE(fs::exists(Journal())) << "killed between secret and row";
  }

  // What the next start does: the credential repair over the same files.
  void NextStart() {
    auto db = platform::sqlite::Database::Open(Db().string());
    ASSERT_TRUE(db) << db.error().Text();
    platform::sqlite::AccountRows rows(*db);
    // The repair settles each journal entry by the rows: with no row for the account the secret is
    // deleted, with a row it is kept. Either way the journal is cleared.
    ASSERT_TRUE(ReconcileCredentials(rows, *Store(), dir_.path().string()));
    ASSERT_TRUE((*db)->Close());
  }

  // Each call builds a new store, as a new process would, so state reaches it only through the
  // keyring folder and the journal file.
  std::unique_ptr<platform::credentials::Store> Store() {
    return std::make_unique<platform::credentials::Store>(
        keyring_, Journal().string());
  }

  testsupport::TempDir dir_{"kestrune-accounts-crash"};
  // The initialiser calls KeyringFolder, which reads dir_, so dir_ must stay declared before this
  // member.
  std::shared_ptr<platform::credentials::testkit::FolderBackend> keyring_ =
      std::make_shared<platform::credentials::testkit::FolderBackend>(
          KeyringFolder());
};

TEST_F(AccountsCrashTest, ANewAccountsSecretIsDeletedAtTheNextStart) {
  SignInAndDie("key-new");
  NextStart();
  // The row was not written, so no account refers to the secret and an empty folder is the only
  // correct result.
  EXPECT_TRUE(fs::is_empty(KeyringFolder()));
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(AccountsCrashTest, AReSignedInAccountKeepsItsNewSecret) {
  std::string id;
  {
    // This first sign-in runs to completion and its database is closed before the fork, so the
    // crash that follows meets an existing row and an older secret.
    auto db = platform::sqlite::Database::Open(Db().string());
    ASSERT_TRUE(db);
    platform::sqlite::AccountRows rows(*db);
    auto store = Store();
    FixedAuthenticator auth("key-old");
    accounts::Service service(accounts::Service::Ports{
        .repository = &rows,
        .authenticator = &auth,
        .credentials = store.get(),
        .pending = store.get(),
    });
    auto first = service.Login(base::Context(), "ann@example.com", "pw");
    ASSERT_TRUE(first && first->account);
    id = first->account->id;
    ASSERT_TRUE((*db)->Close());
  }
  SignInAndDie("key-new");
  NextStart();
  auto kept = Store()->Get(base::Context(), id);
  ASSERT_TRUE(kept) << kept.error().Text();
  // The row from the first sign-in still names this account, so the newer secret is kept although
  // its own row write did not finish.
  EXPECT_EQ(kept->session_key, "key-new");
  EXPECT_FALSE(fs::exists(Journal()));
}

}  // namespace
}  // namespace kestrune::app
