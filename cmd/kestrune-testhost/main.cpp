// The browser-test host: the launcher's real dispatcher and event adapter
// behind the WebSocket transport, serving the embedded interface. It prints
// one JSON line {"url", "port", "token"} on standard output once it listens
// and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <memory>

#include "base/json.hpp"
#include "base/log.hpp"
#include "cmd/kestrune-testhost/ws_host.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/transport/bridge/app_controller.hpp"

namespace kestrune::testhost {
namespace {

// Lets a browser test make the backend publish an event.
class TestHostController {
 public:
  explicit TestHostController(bridge::EventAdapter& events) : events_(events) {}
  void PublishEvent(std::string name, base::json::Json payload) const {
    events_.Publish(name, std::move(payload));
  }

 private:
  bridge::EventAdapter& events_;
};

int Run() {
  platform::logging::Setup();
  // Signals are taken by sigwait below, never by a handler on some thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  bridge::Dispatcher dispatcher;
  bridge::EventAdapter events;
  bridge::AppController::BindTo(dispatcher,
                                std::make_shared<bridge::AppController>());
  dispatcher.Bind("TestHostController")
      .Method("PublishEvent", std::make_shared<TestHostController>(events),
              &TestHostController::PublishEvent);

  base::Result<std::string> token = NewToken();
  if (!token) {
    std::fprintf(stderr, "%s\n", token.error().Text().c_str());
    return 1;
  }
  auto host = WsHost::Start(dispatcher, events, *token);
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().Text().c_str());
    return 1;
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
  (*host)->Stop();
  return 0;
}

}  // namespace
}  // namespace kestrune::testhost

int main() { return kestrune::testhost::Run(); }
