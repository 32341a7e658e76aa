// The accounts service as the container wires it, against a loopback fake
// of the game's account service and an in-memory keyring.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "internal/app/accounts_wiring.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/credentials/credentials_testing.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "testing/fake_server.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;

// The secrets of a sign-in. Each is a distinctive string, so a plain substring search over the
// collected output finds it wherever it leaked.
constexpr char kPassword[] = "hunter2-pass";
constexpr char kKey[] = "KEY-abc123";
constexpr char kSignature[] = "SIG-def456";
// Spells out the values of kKey and kSignature again. Change them together, or the search looks
// for strings that the server never sent.
constexpr char kSessionReply[] =
    R"({"valid":true,"sessionkey":"KEY-abc123","sessionsignature":"SIG-def456",)"
    R"("uid":"uid-1","playername":"Ann"})";

base::Context Background() { return base::Context::Background(); }

class Events final : public bridge::EventSink {
 public:
  void Emit(std::string_view event, std::string payload) override {
    std::scoped_lock lock(mu_);
    all_ += std::string(event) + " " + payload + "\n";
  }
  std::string All() {
    std::scoped_lock lock(mu_);
    return all_;
  }

 private:
  std::mutex mu_;
  std::string all_;
};

class ContainerAccountsTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    server_.Post("/v2/gamelogin", testsupport::Respond(200, kSessionReply));
    server_.Post("/clientvalidate", [this](const httplib::Request&,
                                           httplib::Response& res) {
      {
        // The lock ends before the notify and the possible stall. Held across HoldUntilStopped, it
        // would keep the waiting test from ever reading validations_.
        std::scoped_lock lock(mu_);
        ++validations_;
      }
      cv_.notify_all();
      if (stall_validation_) server_.HoldUntilStopped();
      res.set_content(R"({"valid":true})", "application/json");
    });
    server_.Start();
    // The fake serves HTTPS with a certificate of its own, so the container gets that certificate
    // as an extra CA file, written before StartApp passes its path on.
    std::ofstream(TempPath("fake-ca.pem")) << server_.CertificatePEM();
    options_.account_service_url = server_.BaseUrl();
    options_.extra_ca_file = TempPath("fake-ca.pem");
    options_.keyring = keyring_;
  }

  // Uses the same home and keyring on each call, so a second container in one test finds the
  // account that the first one stored. Returns null after recording a failure, hence the assertion
  // at each caller.
  std::unique_ptr<Container> StartApp() {
    auto app = NewWithHome(Home(), options_);
    EXPECT_TRUE(app) << app.error().Text();
    return app ? std::move(*app) : nullptr;
  }

  testsupport::FakeServer server_{testsupport::Scheme::kHttps};
  std::shared_ptr<platform::credentials::testkit::MemoryBackend> keyring_ =
      std::make_shared<platform::credentials::testkit::MemoryBackend>();
  Options options_;
  std::mutex mu_;
  std::condition_variable cv_;
  int validations_ = 0;
  // Atomic because the test sets it while the handler reads it on a server thread; validations_ is
  // guarded by mu_ instead.
  std::atomic<bool> stall_validation_ = false;
};

TEST_F(ContainerAccountsTest, ASignInLeavesNoSecretInTheDataFolderLogsOrPage) {
  std::unique_ptr<Container> app = StartApp();
  ASSERT_TRUE(app);
  auto events = std::make_shared<Events>();
  app->Events().Attach(events);
  testkit::NoWindow window;
  testkit::StartUp(*app, window, Background());
  auto result = app->services().Get<AccountServices>().accounts->Login(
      Background(), "ann@example.com", kPassword);
  ASSERT_TRUE(result) << result.error().Text();
  ASSERT_EQ(result->status, "success");
  EXPECT_TRUE(keyring_->Blob(result->account->id));
  // Shutting down first ends the workers and closes the database, so the files read below no
  // longer change.
  app->Shutdown(Background());

  std::string everything = events->All();
  for (const auto& entry : fs::recursive_directory_iterator(Home())) {
    if (entry.is_regular_file()) everything += testsupport::ReadFile(entry);
  }
  // Proves that the search has something to search: over empty text the checks for absent secrets
  // would pass as well.
  EXPECT_NE(everything.find("account authenticated"), std::string::npos)
      << "the log and its events were read";
  for (const char* secret : {kKey, kSignature, kPassword}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
  EXPECT_FALSE(fs::exists(fs::path(Home()) / "security" /
                          "pending-credential-commits.json"));
}

TEST_F(ContainerAccountsTest, StaleAccountsAreValidatedOnceAndShutDownStopsIt) {
  std::string id;
  {
    std::unique_ptr<Container> app = StartApp();
    ASSERT_TRUE(app);
    auto result = app->services().Get<AccountServices>().accounts->Login(
        Background(), "ann@example.com", kPassword);
    ASSERT_TRUE(result && result->account);
    id = result->account->id;
    platform::sqlite::AccountRows rows(app->database());
    auto row = rows.GetAccount(Background(), id);
    ASSERT_TRUE(row);
    // Makes the account 25 hours old, which the next start treats as stale. Startup is not called
    // on this container, so none of its background tasks can validate the account first.
    row->last_validated_at = base::Now() - std::chrono::hours(25);
    ASSERT_TRUE(rows.SaveAccount(Background(), *row));
    app->Shutdown(Background());
  }
  const std::string before = testkit::QueryText(
      DatabasePath(), "SELECT last_validated_at FROM accounts");

  stall_validation_ = true;
  std::unique_ptr<Container> app = StartApp();
  ASSERT_TRUE(app);
  testsupport::LogRecorder log;
  testkit::NoWindow window;
  testkit::StartUp(*app, window, Background());
  {
    // Waits until the request has reached the server, so that Shutdown meets a validation in
    // flight and not one that has yet to begin.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return validations_ == 1; });
  }
  // Cancels the stalled request and joins the task before the database
  // closes; no write follows.
  app->Shutdown(Background());
  server_.Stop();
  EXPECT_EQ(validations_, 1);
  // The timestamp is the one read between the two runs: a cancelled validation must not count as a
  // successful one.
  EXPECT_EQ(testkit::QueryText(DatabasePath(),
                               "SELECT last_validated_at FROM accounts"),
            before);
  bool failed = false;
  for (const auto& r : log.Records()) {
    failed |= r.message == "stale account validation failed";
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace kestrune::app
