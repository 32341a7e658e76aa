// The launcher's one window: a GTK window holding a WebKitGTK web view that
// shows the embedded interface, carries the page's calls to the dispatcher
// and pushes the backend's events to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "internal/transport/bridge/application.hpp"
#include "internal/transport/bridge/call_runner.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace kestrune::shell {

// The page's origin; every other address is refused or goes to the browser.
inline constexpr char kAppScheme[] = "kestrune";
inline constexpr char kAppOrigin[] = "kestrune://app";

// Sets the web engine's process-wide options, which it reads from the
// environment when its processes start. Call first, before any thread
// starts.
void TuneWebEngine();

struct WindowHooks {
  // Each time the page's document has loaded (DOMContentLoaded).
  std::function<void(GtkWindow*)> dom_ready;
  // Each time the page's load event has fired.
  std::function<void()> load_finished;
};

class DesktopWindow final : public bridge::WindowControl {
 public:
  // The web view keeps its own storage (cache, local storage) inside
  // `data_folder`, so that all of the launcher's state lives there and a
  // move of the data folder carries it.
  DesktopWindow(GtkApplication* app, bridge::Application& application,
                std::string data_folder, WindowHooks hooks);
  ~DesktopWindow() override;
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Builds the window, hands start-up to the container and loads the page.
  // On the GTK main thread, once.
  void Open(const base::Context& ctx);
  bool IsOpen() const { return window_ != nullptr; }

  void Show() override;
  void Hide() override;
  void Quit() override;

  // Stops events and waits for the page's calls still running.
  void Close();

 private:
  class EventQueue;
  struct PendingReply;

  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnCall(WebKitUserContentManager* manager, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer self);
  static void OnDomReady(WebKitUserContentManager* manager, JSCValue* value,
                         gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                            gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view,
                                     WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);

  void ServeRequest(WebKitURISchemeRequest* request);
  std::string PageScript() const;
  void ApplyOnMain(std::function<void(GtkWindow*)> action);

  GtkApplication* app_;
  bridge::Application& container_;
  std::string data_folder_;
  WindowHooks hooks_;
  WebKitWebContext* web_context_ = nullptr;
  base::Context ctx_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool present_when_open_ = false;
  bridge::CallRunner calls_;
  std::shared_ptr<EventQueue> events_;
};

}  // namespace kestrune::shell
