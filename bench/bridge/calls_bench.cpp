// Round trips of two page calls, AppController.AppInfo and
// InstanceController.ListInstances over 100 instances, through both
// transports beside the same call made directly on the dispatcher in
// process: the launcher's real window (WebKitGTK's script-message channel,
// timed inside the page around the channel's post, so the page's own
// decoding is left out as it is for the others) and the test host's
// WebSocket on 127.0.0.1 (a client in this process). Every figure is the
// median of many calls after a warm-up; the overhead is the transport's
// median minus the direct one. The real container runs over a scratch home
// with one game version installed from a folder and the instances created
// through the controllers.
//
//   xvfb-run -a bench_bridge_calls [--empty-page] [calls]
//
// The window's figures are batch means (20 calls a batch; the page's clock
// is too coarse for one call), their median over the batches. With
// --empty-page the window shows an address the interface does not serve
// (the channel is there all the same), so the channel is timed without the
// interface's own rendering. Without a display only the WebSocket and the
// direct figures are printed.

// Boost 1.74's Asio needs <utility> ahead of it under C++23.
// clang-format off
#include <utility>
// clang-format on

#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "cmd/kestrune-testhost/ws_host.hpp"
#include "cmd/kestrune/desktop_window.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/logging/logging.hpp"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using kestrune::bridge::Call;
using kestrune::bridge::Dispatcher;
using Json = base::json::Json;
using Clock = std::chrono::steady_clock;

constexpr int kInstances = 100;
constexpr int kWarmup = 50;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_bridge_calls: %s\n", what.c_str());
  std::exit(1);
}

struct Subject {
  const char* label;
  Call call;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string Frame(const Call& call, int64_t id) {
  return base::json::Dump(Json{{"id", id},
                               {"controller", call.controller},
                               {"method", call.method},
                               {"args", call.args}});
}

// Microseconds per call, each call timed on its own.
std::vector<double> TimeDirect(const Dispatcher& dispatcher, const Call& call,
                               int calls) {
  std::vector<double> times;
  for (int i = 0; i < kWarmup + calls; ++i) {
    auto start = Clock::now();
    auto reply = dispatcher.Dispatch(call);
    auto end = Clock::now();
    if (!reply.ok) Die(call.method + ": " + reply.body);
    if (i >= kWarmup) {
      times.push_back(
          std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  return times;
}

std::vector<double> TimeSocket(uint16_t port, const std::string& token,
                               const Call& call, int calls) {
  boost::asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(
      tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  ws.set_option(
      websocket::stream_base::decorator([origin](websocket::request_type& req) {
        req.set(beast::http::field::origin, origin);
      }));
  ws.handshake("127.0.0.1", "/ws?token=" + token);
  beast::flat_buffer buffer;
  ws.read(buffer);  // the greeting
  buffer.consume(buffer.size());
  ws.text(true);
  std::vector<double> times;
  for (int i = 0; i < kWarmup + calls; ++i) {
    const std::string frame = Frame(call, i + 1);
    auto start = Clock::now();
    ws.write(boost::asio::buffer(frame));
    // Events may come between; the reply is the frame with our id.
    for (;;) {
      ws.read(buffer);
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (text.find("\"type\":\"reply\"") != std::string::npos) {
        if (text.find("\"ok\":true") == std::string::npos) Die(text);
        break;
      }
    }
    auto end = Clock::now();
    if (i >= kWarmup) {
      times.push_back(
          std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  ws.close(websocket::close_code::normal);
  return times;
}

// The page's part: times the posts on the window's channel in batches and
// the list of microseconds per subject.
std::string PageScript(const std::vector<Subject>& subjects, int calls) {
  Json messages = Json::array();
  for (const Subject& s : subjects) {
    messages.push_back(base::json::Dump(Json{{"controller", s.call.controller},
                                             {"method", s.call.method},
                                             {"args", s.call.args}}));
  }
  return "const messages = " + base::json::Dump(messages) +
         ";\nconst calls = " + std::to_string(calls) +
         ", warmup = " + std::to_string(kWarmup) + R"JS(;
const shell = window.kestruneShell;
const out = [];
// The page's clock is coarse: each figure is a batch's time per call.
const batch = 20;
for (const message of messages) {
  for (let i = 0; i < warmup; i++) await shell.post(message);
  const times = [];
  for (let b = 0; b < Math.max(1, Math.floor(calls / batch)); b++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) await shell.post(message);
    times.push(((performance.now() - start) * 1000) / batch);
  }
  out.push(times);
}
return JSON.stringify(out);
)JS";
}

struct WindowRun {
  kestrune::app::Container* container;
  std::vector<Subject> subjects;
  int calls;
  GtkApplication* app = nullptr;
  kestrune::shell::DesktopWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool started = false;
  // Seeds and times the native transports once the container has started.
  std::function<void()> before_page;
  bool empty_page = false;  // an address the page does not serve
  bool blank = false;
  std::vector<std::vector<double>> times;
  std::string error;
};

void OnScriptDone(GObject* object, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(object), result, &error);
  if (value == nullptr) {
    run->error = error ? error->message : "the page's script failed";
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    auto parsed = base::json::Parse(text);
    g_free(text);
    g_object_unref(value);
    if (!parsed) {
      run->error = "the page answered no JSON";
    } else {
      for (const Json& list : *parsed) {
        run->times.push_back(list.get<std::vector<double>>());
      }
    }
  }
  run->window->Quit();
}

// Waits until the page's runtime has bound the controllers, then runs the
// timing script once.
gboolean StartWhenBound(gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (run->view == nullptr || run->started) return G_SOURCE_CONTINUE;
  run->started = true;
  const std::string script = PageScript(run->subjects, run->calls);
  webkit_web_view_call_async_javascript_function(run->view, script.c_str(), -1,
                                                 nullptr, nullptr, nullptr,
                                                 nullptr, OnScriptDone, run);
  return G_SOURCE_REMOVE;
}

void TimeWindow(WindowRun& run) {
  run.app =
      gtk_application_new("app.kestrune.BridgeBench", G_APPLICATION_NON_UNIQUE);
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  kestrune::shell::DesktopWindow window(
      run.app, *run.container, run.container->data_root(),
      kestrune::shell::WindowHooks{
          .dom_ready = {},
          .load_finished =
              [&run] {
                // The window holds only the web view.
                GList* windows = gtk_application_get_windows(run.app);
                if (windows == nullptr) return;
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(windows->data));
                run.view = WEBKIT_WEB_VIEW(child);
                if (run.before_page) std::exchange(run.before_page, {})();
                if (run.empty_page && !run.blank) {
                  run.blank = true;
                  webkit_web_view_load_uri(run.view, "kestrune://app/none.txt");
                  return;
                }
                g_timeout_add(500, StartWhenBound, &run);
              },
      });
  run.window = &window;
  struct Activation {
    kestrune::shell::DesktopWindow* window;
    base::Context ctx;
  } activation{&window, ctx};
  g_signal_connect(run.app, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* a = static_cast<Activation*>(data);
                     a->window->Open(a->ctx);
                   }),
                   &activation);
  char program[] = "bench_bridge_calls";
  char* argv[] = {program, nullptr};
  g_timeout_add_seconds(
      60,
      +[](gpointer data) -> gboolean {
        auto* r = static_cast<WindowRun*>(data);
        r->error = "timed out";
        r->window->Quit();
        return G_SOURCE_REMOVE;
      },
      &run);
  g_application_run(G_APPLICATION(run.app), 1, argv);
  cancel();
  window.Close();
  run.container->Shutdown(ctx);
  g_object_unref(run.app);
}

void Seed(const Dispatcher& dispatcher, const std::string& scratch) {
  const fs::path game = fs::path(scratch) / "game";
  fs::create_directories(game);
  {
    std::ofstream exe(game / "vintagestory");
    exe << "#!/bin/sh\nexit 0\n";
  }
  fs::permissions(game / "vintagestory", fs::perms::owner_all);
  auto installed = dispatcher.Dispatch(
      Call{"GameVersionController", "InstallLocalVersion",
           Json::array({Json{{"id", "1.21.5"},
                             {"name", "1.21.5"},
                             {"sourcePath", game.string()}}})});
  if (!installed.ok) Die("install: " + installed.body);
  for (int i = 0; i < kInstances; ++i) {
    auto created = dispatcher.Dispatch(
        Call{"InstanceController", "CreateInstance",
             Json::array({Json{{"name", "Instance " + std::to_string(i)},
                               {"description", "A world of its own"},
                               {"gameVersionId", "1.21.5"},
                               {"gameClient", "vanilla"},
                               {"launchArguments", Json::array({"--windowed"})},
                               {"environmentVariables", Json{{"A", "1"}}}}})});
    if (!created.ok) Die("create: " + created.body);
  }
}

// Without a display the container starts with no window.
class HeadlessWindow final : public kestrune::bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override {}
};

bool Bound(const Dispatcher& dispatcher, const std::string& controller,
           const std::string& method) {
  for (const auto& bound : dispatcher.Controllers()) {
    if (bound.controller != controller) continue;
    return std::find(bound.methods.begin(), bound.methods.end(), method) !=
           bound.methods.end();
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool empty_page = false;
  int calls = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--empty-page") {
      empty_page = true;
    } else {
      calls = std::atoi(argv[i]);
    }
  }
  if (calls <= 0) Die("calls must be a positive number");

  char scratch_template[] = "/tmp/kst-bridge-bench-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) Die("mkdtemp failed");
  const std::string scratch = scratch_template;
  setenv("HOME", scratch.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_STATE_HOME"}) {
    const std::string dir = scratch + "/" + name;
    fs::create_directories(dir);
    setenv(name, dir.c_str(), 1);
  }
  kestrune::platform::logging::Setup(2000);
  // Only failures: the log is not what is measured.
  base::log::SetHandler(nullptr);
  const bool display = gtk_init_check(nullptr, nullptr);

  auto built = kestrune::app::NewWithHome(scratch + "/home/kestrune");
  if (!built) Die(built.error().Text());
  kestrune::app::Container& container = **built;
  const Dispatcher& dispatcher = container.Controllers();

  std::vector<Subject> subjects = {
      {"AppInfo", Call{"AppController", "AppInfo", Json::array()}}};
  std::vector<double> direct_median, socket_median;
  auto native = [&] {
    if (Bound(dispatcher, "InstanceController", "ListInstances")) {
      Seed(dispatcher, scratch);
      subjects.push_back(
          {"ListInstances(100)",
           Call{"InstanceController", "ListInstances", Json::array()}});
    } else {
      std::printf("ListInstances: not bound, left out\n");
    }
    auto token = kestrune::testhost::NewToken();
    if (!token) Die(token.error().Text());
    auto host = kestrune::testhost::WsHost::Start(dispatcher,
                                                  container.Events(), *token);
    if (!host) Die(host.error().Text());
    for (const Subject& s : subjects) {
      direct_median.push_back(Median(TimeDirect(dispatcher, s.call, calls)));
      socket_median.push_back(
          Median(TimeSocket((*host)->Port(), *token, s.call, calls)));
    }
    (*host)->Stop();
  };

  WindowRun run{&container, {}, calls};
  run.empty_page = empty_page;
  if (display) {
    run.before_page = [&] {
      native();
      run.subjects = subjects;
    };
    TimeWindow(run);
    if (!run.error.empty()) Die("window: " + run.error);
  } else {
    std::printf("script-message channel: no display, left out\n");
    HeadlessWindow window;
    container.Startup(base::Context::Background(), window);
    if (base::Status started = container.AwaitStartup(); !started) {
      Die(started.error().Text());
    }
    native();
    container.Shutdown(base::Context::Background());
  }

  std::printf("%d calls each, medians in microseconds\n", calls);
  std::printf("%-20s %10s %10s %10s %12s %12s\n", "call", "direct", "websocket",
              "window", "ws-overhead", "win-overhead");
  for (size_t i = 0; i < subjects.size(); ++i) {
    const double window = i < run.times.size() ? Median(run.times[i]) : 0.0;
    std::printf("%-20s %10.1f %10.1f %10.1f %12.1f %12.1f\n", subjects[i].label,
                direct_median[i], socket_median[i], window,
                socket_median[i] - direct_median[i],
                window > 0 ? window - direct_median[i] : 0.0);
  }
  fs::remove_all(scratch);
  return 0;
}
