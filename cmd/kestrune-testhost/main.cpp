// The browser-test host: the launcher's real container, built by
// app::NewWithHome over the home folder its command line names, behind the
// WebSocket transport, serving the embedded interface. It prints one JSON
// line {"url", "port", "token"} on standard output once it listens and runs
// until SIGINT or SIGTERM (or until the application quits).
//
//   kestrune-testhost --home DIR [--account-service-url URL]
//       [--version-catalog-url URL] [--version-download-url URL]
//       [--mod-database-url URL] [--server-list-url URL] [--news-url URL]
//       [--website-host HOST[:PORT]] [--release-url URL]
//       [--update-public-key KEY] [--extra-ca-file FILE]
//       [--startup-window-seconds N]
#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/log.hpp"
#include "cmd/kestrune-testhost/scripted_dialogs.hpp"
#include "cmd/kestrune-testhost/ws_host.hpp"
#include "internal/app/container.hpp"
#include "internal/app/process_log.hpp"
#include "internal/transport/bridge/recording_opener.hpp"

namespace kestrune::testhost {
namespace {

// Every call the page made, in the order they arrived, except those to
// the test controller itself.
class CallLog {
 public:
  void Record(const bridge::Call& call) {
    if (call.controller == kTestController) return;
    std::scoped_lock lock(mu_);
    calls_.push_back(base::json::Json{{"controller", call.controller},
                                      {"method", call.method},
                                      {"args", call.args}});
  }
  base::json::Json All() const {
    std::scoped_lock lock(mu_);
    return calls_;
  }
  void Clear() {
    std::scoped_lock lock(mu_);
    calls_ = base::json::Json::array();
  }

  static constexpr char kTestController[] = "TestHostController";

 private:
  mutable std::mutex mu_;
  base::json::Json calls_ = base::json::Json::array();
};

// Lets a browser test make the backend publish an event, read which calls
// the page made and what they had opened.
class TestHostController {
 public:
  TestHostController(bridge::EventAdapter& events, CallLog& calls,
                     const bridge::RecordingOpener& opener,
                     ScriptedDialogs& dialogs)
      : events_(events), calls_(calls), opener_(opener), dialogs_(dialogs) {}
  void PublishEvent(std::string name, base::json::Json payload) const {
    events_.Publish(name, std::move(payload));
  }
  // [{"controller", "method", "args"}, ...]
  base::json::Json Calls() const { return calls_.All(); }
  void ClearCalls() const { calls_.Clear(); }
  // [{"kind": "directory" or "url", "target"}, ...]
  base::json::Json Opened() const { return opener_.Opened(); }
  // The next file dialog answers `path` ("" cancels it).
  void AnswerDialog(std::string path) const {
    dialogs_.Answer(std::move(path));
  }
  // [{"kind", "title", "filters", "proposedName"}, ...]
  base::json::Json Dialogs() const { return dialogs_.Shown(); }

 private:
  bridge::EventAdapter& events_;
  CallLog& calls_;
  const bridge::RecordingOpener& opener_;
  ScriptedDialogs& dialogs_;
};

// The host has no window: showing and hiding do nothing, and quitting ends
// the host as a termination signal would.
class HeadlessWindow final : public bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override { kill(getpid(), SIGTERM); }
};

struct CommandLine {
  std::string home;
  // How long a launched game must run to be established; empty: 60 s.
  std::string startup_window_seconds;
  // The one key update signatures are checked against (a test key).
  std::string update_public_key;
  app::Options options;
  std::shared_ptr<bridge::RecordingOpener> opener;
  std::shared_ptr<ScriptedDialogs> dialogs;
};

base::Result<CommandLine> Parse(int argc, char** argv) {
  CommandLine line;
  const std::map<std::string_view, std::string*> flags = {
      {"--home", &line.home},
      {"--account-service-url", &line.options.account_service_url},
      {"--version-catalog-url", &line.options.version_catalog_url},
      {"--version-download-url", &line.options.version_download_url},
      {"--mod-database-url", &line.options.mod_database_url},
      {"--server-list-url", &line.options.server_list_url},
      {"--news-url", &line.options.news_url},
      {"--website-host", &line.options.website_host},
      {"--release-url", &line.options.release_url},
      {"--update-public-key", &line.update_public_key},
      {"--extra-ca-file", &line.options.extra_ca_file},
      {"--startup-window-seconds", &line.startup_window_seconds},
  };
  for (int i = 1; i < argc; ++i) {
    auto flag = flags.find(argv[i]);
    if (flag == flags.end()) {
      return base::Fail(fmt::format("unknown argument {}", argv[i]));
    }
    if (i + 1 == argc)
      return base::Fail(fmt::format("{} needs a value", argv[i]));
    *flag->second = argv[++i];
  }
  if (line.home.empty()) return base::Fail("--home names the home folder");
  if (!line.startup_window_seconds.empty()) {
    const std::string& text = line.startup_window_seconds;
    int seconds = 0;
    auto [end, err] =
        std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (err != std::errc() || end != text.data() + text.size() || seconds < 1) {
      return base::Fail(
          "--startup-window-seconds needs a whole number of "
          "seconds, at least 1");
    }
    line.options.startup_window = std::chrono::seconds(seconds);
  }
  if (!line.update_public_key.empty()) {
    line.options.update_public_keys.push_back(line.update_public_key);
  }
  line.opener = std::make_shared<bridge::RecordingOpener>();
  line.options.opener = line.opener;
  line.dialogs = std::make_shared<ScriptedDialogs>();
  line.options.dialogs = line.dialogs;
  return line;
}

int Exit(const base::Error& err) {
  std::fprintf(stderr, "kestrune-testhost: %s\n", err.Text().c_str());
  return 1;
}

int Run(int argc, char** argv) {
  app::StartProcessLog();
  // Signals are taken by sigwait below, never by a handler on some thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  base::Result<CommandLine> line = Parse(argc, argv);
  if (!line) return Exit(line.error());
  base::Result<std::unique_ptr<app::Container>> container =
      app::NewWithHome(line->home, line->options);
  if (!container) return Exit(container.error());
  app::Container& app = **container;

  // The container's controllers in their order, then the host's own.
  bridge::Dispatcher dispatcher;
  dispatcher.Include(app.Controllers());
  CallLog calls;
  auto test_controller =
      std::make_shared<TestHostController>(app.Events(), calls, *line->opener,
                                           *line->dialogs);
  dispatcher.Bind(CallLog::kTestController)
      .Method("PublishEvent", test_controller,
              &TestHostController::PublishEvent)
      .Method("Calls", test_controller, &TestHostController::Calls)
      .Method("ClearCalls", test_controller, &TestHostController::ClearCalls)
      .Method("Opened", test_controller, &TestHostController::Opened)
      .Method("AnswerDialog", test_controller,
              &TestHostController::AnswerDialog)
      .Method("Dialogs", test_controller, &TestHostController::Dialogs);

  base::Result<std::string> token = NewToken();
  if (!token) return Exit(token.error());
  auto host = WsHost::Start(
      dispatcher, app.Events(), *token,
      [&calls](const bridge::Call& call) { calls.Record(call); });
  if (!host) return Exit(host.error());
  (*host)->SetExtraAssets(app.ExtraAssets());

  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  HeadlessWindow window;
  app.Startup(ctx, window);
  if (base::Status started = app.AwaitStartup(); !started) {
    return Exit(started.error());
  }
  const std::string ready =
      base::json::Dump(base::json::Json{{"url", (*host)->PageUrl()},
                                        {"port", (*host)->Port()},
                                        {"token", *token}});
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);
  base::log::Info("testhost: listening", {{"port", (*host)->Port()}});

  int received = 0;
  sigwait(&signals, &received);
  // Calls still running see the cancelled token and are waited for before
  // the container closes the database under them.
  cancel();
  (*host)->Stop();
  app.Shutdown(ctx);
  return 0;
}

}  // namespace
}  // namespace kestrune::testhost

int main(int argc, char** argv) { return kestrune::testhost::Run(argc, argv); }
