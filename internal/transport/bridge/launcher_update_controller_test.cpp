/*
 * Runs the controller against a real updates::Service whose source, downloader, verifier,
 * installer and gate are fakes, so an installation passes through its real phases without a
 * network. Calls enter through the dispatcher as the page's would. Background workers run inline,
 * so whatever a call sets off, the quit included, has happened by the time its reply is in hand.
 */
#include "internal/transport/bridge/launcher_update_controller.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/events/recording_publisher.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/transport/bridge/controllers_testing.hpp"
#include "internal/updates/updates_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::bridge {
namespace {

class CountingQuitter final : public AppQuitter {
 public:
  void Quit(const base::Context&) override { ++quits; }
  std::atomic<int> quits = 0;
};

// Runs each worker at once on the caller's thread with the context it
// holds; refuses every worker once `closed` is set.
class InlineLifecycle final : public Lifecycle {
 public:
  base::Context Context() const override { return ctx; }
  bool Go(base::WorkerFunc worker) override {
    if (closed) return false;
    // The worker finishes before Go returns. A successful InstallUpdate therefore sits out the
    // full kQuitAfterUpdate of 250 ms inside the call, and the tests can read the quit count
    // without waiting.
    worker(ctx);
    return true;
  }
  base::Context ctx = base::Context::Background();
  bool closed = false;
};

class LauncherUpdateControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.update = updates::Update{
        .installed_version = "1.0.0",
        .version = "1.1.0",
        .available = true,
        .release_notes = "Fixes",
        .release_page_url = "https://example.org/releases/1.1.0",
        .asset_name = "kestrune-1.1.0-linux-amd64.tar.gz",
        .asset_size = 5,
        .download_url = "https://example.org/a.tar.gz",
        .sha256 = kDigest,
        .installation_mode = "installed",
    };
    // The key must equal the update's download_url, and the same digest is given on both sides.
    // The content "hello" is five bytes long, matching asset_size.
    downloader_.files["https://example.org/a.tar.gz"] = {"hello", kDigest};
  }

  Reply Call(std::string method, Json args = Json::array()) {
    return dispatcher_.Dispatch(bridge::Call{
        "LauncherUpdateController", std::move(method), std::move(args)});
  }

  static constexpr char kDigest[] =
      "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  testsupport::TempDir dir_;
  updates::testkit::FakeSource source_;
  updates::testkit::FakeDownloader downloader_;
  updates::testkit::FakeVerifier verifier_;
  updates::testkit::FakeInstaller installer_;
  mutations::testkit::FakeGate gate_;
  // Built from the addresses of the fakes and the path of the temporary folder, so it has to be
  // declared after them.
  updates::Service service_{updates::Service::Ports{
      .source = &source_,
      .downloader = &downloader_,
      .installer = &installer_,
      .signature_verifier = &verifier_,
      .mutation_gate = &gate_,
      .data_root = dir_.path().string(),
      .current_version = "1.0.0",
      .pid = 42,
  }};
  events::RecordingPublisher events_;
  CountingQuitter quitter_;
  testkit::RecordingOpener opener_;
  InlineLifecycle lifecycle_;
  // Declared last because the lambda hands out pointers to the service, the publisher, the
  // quitter, the opener and the lifecycle, which must exist before it and outlive it.
  Dispatcher dispatcher_ = [this] {
    Dispatcher d;
    LauncherUpdateController::BindTo(
        d, std::make_shared<LauncherUpdateController>(
               LauncherUpdateController::Ports{
                   .service = &service_,
                   .events = &events_,
                   .quitter = &quitter_,
                   .opener = &opener_,
                   .lifecycle = &lifecycle_,
               }));
    return d;
  }();
};

TEST_F(LauncherUpdateControllerTest, CheckKeepsTheDownloadInTheBackend) {
  EXPECT_EQ(Call("CurrentVersion").body, "\"1.0.0\"");
  Reply got = Call("CheckUpdates", Json::array({"stable"}));
  ASSERT_TRUE(got.ok) << got.body;
  const Json update = Json::parse(got.body);
  EXPECT_EQ(update["version"], "1.1.0");
  EXPECT_EQ(update["available"], true);
  EXPECT_EQ(update["assetSize"], 5);
  EXPECT_EQ(update["installationMode"], "installed");
  EXPECT_FALSE(update.contains("downloadUrl"));
  EXPECT_FALSE(update.contains("sha256"));
  // Searches the raw text as well, so the download address would be found even under another key.
  EXPECT_EQ(got.body.find("example.org/a.tar.gz"), std::string::npos);
}

TEST_F(LauncherUpdateControllerTest, InstallSendsProgressThenQuitsOnce) {
  Reply got = Call("InstallUpdate", Json::array({"stable"}));
  ASSERT_TRUE(got.ok) << got.body;
  std::vector<std::string> phases;
  for (const auto& event : events_.Events()) {
    ASSERT_EQ(event.name, "updates:progress");
    // Keeps only changes of phase: downloading, downloading, signature becomes downloading,
    // signature. The number of progress reports within a phase thus does not matter.
    if (phases.empty() || phases.back() != event.payload["phase"]) {
      phases.push_back(event.payload["phase"]);
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"checking", "downloading",
                                              "signature", "installing",
                                              "restarting"}));
  EXPECT_EQ(quitter_.quits, 1);
}

TEST_F(LauncherUpdateControllerTest, AFailedOrLateInstallNeverQuits) {
  // The service fails, so the controller returns before it asks for a worker.
  installer_.error = base::Error("helper refused");
  EXPECT_FALSE(Call("InstallUpdate", Json::array({"stable"})).ok);
  installer_.error.reset();

  // Shut-down under way: the worker is refused...
  lifecycle_.closed = true;
  // The installation itself succeeded, so the reply is ok although the quit worker was turned
  // away.
  EXPECT_TRUE(Call("InstallUpdate", Json::array({"stable"})).ok);
  // ...or its wait is cut short by the ended application context.
  lifecycle_.closed = false;
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();
  lifecycle_.ctx = ctx;
  // The service is given the cancelled context too, so the reply is left unchecked; what counts is
  // that no quit follows.
  Call("InstallUpdate", Json::array({"stable"}));
  // One count at the end covers all three installations.
  EXPECT_EQ(quitter_.quits, 0);
}

TEST_F(LauncherUpdateControllerTest, OutsideLinksAreCheckedBeforeTheyOpen) {
  struct Case {
    const char* address;
    bool opens;
  };
  // The scheme is matched without regard to case, and a scheme with no host behind it is refused
  // like a missing one.
  for (const Case& c : {Case{"HTTPS://example.org", true},
                        Case{"http://example.org/x?y=1", true},
                        Case{"ftp://x", false}, Case{"https://", false},
                        Case{"example.org", false}, Case{"word", false},
                        Case{"javascript:alert(1)", false}}) {
    Reply got = Call("OpenUrl", Json::array({c.address}));
    EXPECT_EQ(got.ok, c.opens) << c.address;
    if (!c.opens) {
      EXPECT_EQ(got.body,
                "INVALID_URL: only http and https links can be opened")
          << c.address;
    }
  }
  EXPECT_TRUE(Call("OpenReleasePage", Json::array({"stable"})).ok);
  // The controller checks again on each call, so the emptied address takes effect at once.
  source_.update.release_page_url.clear();
  EXPECT_EQ(Call("OpenReleasePage", Json::array({"stable"})).body,
            "release page is unavailable");
  // The accepted addresses arrive unaltered, capitals included. The refused links and the release
  // page without an address leave no entry.
  EXPECT_EQ(opener_.Opened(),
            (std::vector<std::string>{"url:HTTPS://example.org",
                                      "url:http://example.org/x?y=1",
                                      "url:https://example.org/releases/1.1.0"}));
}

}  // namespace
}  // namespace kestrune::bridge
