/*
 * Shows the interface in a WebKitGTK view inside a GTK window and joins the page to the container.
 * Page files are served through a custom URI scheme, first from the embedded assets and then from
 * the container's extra handler. Calls arrive as script messages, go to calls_, and are answered
 * back on the main thread; events take the other way through a queue that is drained there. GTK
 * and WebKit objects are touched on the main thread only, so work from other threads passes
 * through RunOnMain or the queue. Open sets everything up, and Close ends events and calls.
 */
#include "cmd/kestrune/desktop_window.hpp"

#include <libsoup/soup.h>

#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "base/environment.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "cmd/kestrune/main_loop.hpp"
#include "internal/transport/webassets/webassets.hpp"

namespace kestrune::shell {

namespace {

// These names appear both in the handler registration and in the script that PageScript builds, so
// the two sides stay in step through the constants.
constexpr char kCallHandler[] = "kestrune";
constexpr char kReadyHandler[] = "kestruneReady";

// Runs `fn` on the GTK main thread: at once when called there, else queued.
// Never g_main_context_invoke from other threads: once the run loop has
// stopped it would run WebKit calls on the calling thread.
void RunOnMain(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  QueueOnMain(std::move(fn));
}

// Cuts the parameters off: "text/html; charset=utf-8" gives "text/html". Without a semicolon find
// returns npos and substr keeps the whole text.
std::string_view MimeOf(std::string_view content_type) {
  return content_type.substr(0, content_type.find(';'));
}

// Answers a request with a body and the headers common to all served files. The caller keeps its
// own reference to `bytes`; the stream takes another for as long as WebKit reads.
void FinishWithBytes(WebKitURISchemeRequest* request, int status,
                     std::string_view content_type, GBytes* bytes,
                     const std::string& cache_control) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(
      stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  const std::string mime(MimeOf(content_type));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers =
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string type(content_type);
  // WebKit gets the bare type above, while the header carries the full value with its parameters.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              webassets::ContentSecurityPolicy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control",
                              cache_control.c_str());
  // Takes ownership of the headers, so they are not freed here, unlike the response and the
  // stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void FinishNotFound(WebKitURISchemeRequest* request) {
  GError* error =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void FinishWithResponse(WebKitURISchemeRequest* request,
                        std::optional<bridge::AssetResponse> response) {
  if (!response) {
    FinishNotFound(request);
    return;
  }
  // The body is moved to the heap and owned by the GBytes, which deletes it when the last
  // reference goes. WebKit may still be reading after this function returns, so a local string
  // would not do.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  FinishWithBytes(request, response->status, response->content_type, bytes,
                  response->cache_control);
  g_bytes_unref(bytes);
}

// The origin must be the whole address or be followed by a slash. A bare prefix test would also
// accept a longer host name that merely begins with the origin.
bool IsAppAddress(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  return uri.starts_with(origin) &&
         (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// Other schemes, such as file:, are not handed to the desktop; OnDecidePolicy logs and drops them.
bool OpensInBrowser(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") ||
         uri.starts_with("mailto:");
}

void OpenInBrowser(const char* uri) {
  // The browser gets the environment as the launcher was given it.
  GAppLaunchContext* context = g_app_launch_context_new();
  // Removes the variables set for this process alone, such as those of TuneWebEngine, from what
  // the browser inherits.
  for (const std::string& name : base::environment::ThisProcessOnly()) {
    g_app_launch_context_unsetenv(context, name.c_str());
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, context, &error)) {
    base::log::Warn("bridge: could not open the address in the browser",
                    {{"url", uri}, {"error", base::Error(error->message)}});
    g_error_free(error);
  }
  g_object_unref(context);
}

}  // namespace

void TuneWebEngine() {
  // The interface's scripts are short event handlers and renders, which the
  // script engine's interpreter runs about as fast as the page needs: its
  // compilers would hold about 10 MB more in the web process from the start
  // (code, profiles and their own memory), and the optimising tiers 20 MB
  // more again. The engine's first collection also comes after 8 MB of
  // script objects instead of 32: the page's peak then holds less of the
  // garbage its replies leave (a thousand update reports, the instance
  // list). The launcher's children never see these (base/environment.hpp).
  base::environment::DefaultForThisProcess("JSC_useJIT", "0");
  // 8 * 1024 * 1024 bytes, passed as text because it travels through the environment.
  base::environment::DefaultForThisProcess("JSC_largeHeapSize", "8388608");
}

// Events on their way to the page: queued from any thread, handed to the
// web view on the main thread strictly in the order they were queued.
class DesktopWindow::EventQueue final : public bridge::EventSink {
 public:
  // Holds the view weakly: the queue may outlive the widget, and must not keep it alive.
  explicit EventQueue(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
  ~EventQueue() override { g_weak_ref_clear(&view_); }

  void Emit(std::string_view event, std::string payload_json) override {
    std::scoped_lock lock(mu_);
    queue_.emplace_back(std::string(event), std::move(payload_json));
    // One scheduled drain takes everything queued by the time it runs, so a burst of a thousand
    // events costs one main loop callback rather than a thousand.
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    // Always queued, even from the main thread, so that an event published
    // there cannot overtake one queued earlier by another thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, Drain, new std::weak_ptr<EventQueue>(weak_self_),
        [](gpointer p) { delete static_cast<std::weak_ptr<EventQueue>*>(p); });
  }

  // Must be called before the first Emit. With an empty weak_self_ the drain would find no queue
  // and do nothing, and drain_scheduled_ would stay true, so no later event would schedule
  // another.
  void SetSelf(const std::shared_ptr<EventQueue>& self) { weak_self_ = self; }

 private:
  static gboolean Drain(gpointer data) {
    // The callback owns only a weak pointer, so a drain still pending when the window drops the
    // queue ends quietly here. The locked pointer keeps the queue alive during delivery.
    auto self = static_cast<std::weak_ptr<EventQueue>*>(data)->lock();
    if (self) self->DeliverAll();
    return G_SOURCE_REMOVE;
  }

  void DeliverAll() {
    std::deque<std::pair<std::string, std::string>> batch;
    {
      // The batch is taken and the flag cleared under one lock: an event queued afterwards
      // schedules its own drain and cannot be left behind. Delivery runs without the lock, so
      // publishers on other threads are not held up by WebKit.
      std::scoped_lock lock(mu_);
      batch.swap(queue_);
      drain_scheduled_ = false;
    }
    // Gives a strong reference, released below, or null once the view is gone; the batch is then
    // dropped.
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    if (view == nullptr) return;
    for (auto& [event, payload] : batch) {
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      // Name and payload travel as arguments, not as script text, so quotes or line breaks in them
      // need no escaping. The payload reaches the page as a JSON string.
      g_variant_dict_insert(&args, "name", "s", event.c_str());
      g_variant_dict_insert(&args, "data", "s", payload.c_str());
      webkit_web_view_call_async_javascript_function(
          view, "window.__kestruneEmit && window.__kestruneEmit(name, data);",
          -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
          nullptr);
    }
    g_object_unref(view);
  }

  GWeakRef view_;
  std::weak_ptr<EventQueue> weak_self_;
  std::mutex mu_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool drain_scheduled_ = false;
};

// Creates no widgets; that waits for Open. calls_ is given the container's AwaitStartup to wait
// on, and the container is held by reference, so it must outlive the window.
DesktopWindow::DesktopWindow(GtkApplication* app,
                             bridge::Application& container,
                             std::string data_folder, WindowHooks hooks)
    : app_(app),
      container_(container),
      data_folder_(std::move(data_folder)),
      hooks_(std::move(hooks)),
      calls_(container.Controllers(),
             [&container] { return container.AwaitStartup(); }) {}

// Close does nothing further to the events if it already ran. The web context is null when Open
// was never called.
DesktopWindow::~DesktopWindow() {
  Close();
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

namespace {

// A web context whose website data (local storage, caches, HSTS and the
// like) lives in the data folder's "webview" and "cache/webview" folders
// rather than in the desktop's per-program folders.
WebKitWebContext* NewWebContext(const std::string& data_folder) {
  const std::string data = data_folder + "/webview";
  const std::string cache = data_folder + "/cache/webview";
  // Created with access for the user alone, parents included; folders that already exist are left
  // as they are.
  for (const std::string& folder : {data, cache}) {
    g_mkdir_with_parents(folder.c_str(), 0700);
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory",
      cache.c_str(), nullptr);
  WebKitWebContext* context =
      webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

// Builds the script that is injected ahead of the page's own. The controller list is dumped as
// JSON, which is valid as a script literal in that place. When the runtime calls listen, the early
// events are passed on in their order and the list is emptied, so none comes twice.
std::string DesktopWindow::PageScript() const {
  base::json::Json controllers = base::json::Json::array();
  for (const auto& bound : container_.Controllers().Controllers()) {
    controllers.push_back(
        {{"name", bound.controller}, {"methods", bound.methods}});
  }
  // Only the channel, the bound names and the event hook: the page's
  // runtime makes the calls and delivers the events. The first thousand
  // events that come before the runtime listens wait for it.
  return R"JS((() => {
  const channel = window.webkit.messageHandlers.)JS" +
         std::string(kCallHandler) + R"JS(;
  const early = [];
  let hook = null;
  Object.defineProperty(window, "kestruneShell", {
    value: Object.freeze({
      platform: "linux",
      controllers: )JS" +
         base::json::Dump(controllers) + R"JS(,
      post: (message) => channel.postMessage(message),
      listen(fn) {
        hook = fn;
        for (const [name, data] of early.splice(0)) fn(name, data);
      },
    }),
  });
  Object.defineProperty(window, "__kestruneEmit", {
    value(name, data) {
      if (hook) hook(name, data);
      else if (early.length < 1000) early.push([name, data]);
    },
  });
  document.addEventListener("DOMContentLoaded", () => {
    window.webkit.messageHandlers.)JS" +
         std::string(kReadyHandler) + R"JS(.postMessage("");
  }, { once: true });
})();)JS";
}

void DesktopWindow::Open(const base::Context& ctx) {
  ctx_ = ctx;
  web_context_ = NewWebContext(data_folder_);
  WebKitWebContext* context = web_context_;
  webkit_web_context_set_cache_model(context,
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Registered on the context before the view exists, with `this` as the callback's data, so the
  // window object must live as long as requests can arrive.
  webkit_web_context_register_uri_scheme(context, kAppScheme, OnSchemeRequest,
                                         this, nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(context);
  // Treated as secure, the scheme's pages are not denied the features that WebKit keeps for secure
  // origins.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              kAppScheme);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The developer tools depend on the variable being present; even an empty value turns them on.
  webkit_settings_set_enable_developer_extras(
      settings, g_getenv("KESTRUNE_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kCallHandler, nullptr);
  webkit_user_content_manager_register_script_message_handler(manager,
                                                              kReadyHandler);
  // The part after "::" is the signal's detail: it limits the callback to messages for that
  // handler, so calls and the ready message do not mix.
  g_signal_connect(
      manager,
      (std::string("script-message-with-reply-received::") + kCallHandler)
          .c_str(),
      G_CALLBACK(OnCall), this);
  g_signal_connect(
      manager,
      (std::string("script-message-received::") + kReadyHandler).c_str(),
      G_CALLBACK(OnDomReady), this);
  // Injected at document start, so that kestruneShell exists before the page's first script runs,
  // and into the top frame only. It runs anew for each document, including after a reload.
  const std::string script = PageScript();
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  // The context and the content manager can be given only at construction. The view takes its own
  // references to the settings and the manager, so the local ones are released below.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                   settings, "user-content-manager", manager, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);
  // Alpha 1 of 255: the window's own dark background shows through until
  // the page paints, so no white frame flashes before it.
  const GdkRGBA background{13 / 255.0, 13 / 255.0, 16 / 255.0, 1 / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(OnWebProcessTerminated), this);

  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  // GTK sets window_ to null when the window is destroyed. ApplyOnMain, Show and OnDomReady rely
  // on that to skip a window that is gone.
  g_object_add_weak_pointer(G_OBJECT(window_),
                            reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(window_, "Kestrune Launcher");
  gtk_window_set_default_size(window_, 1240, 780);
  GdkGeometry hints{};
  hints.min_width = 620;
  hints.min_height = 640;
  // The flag says which fields of the geometry count, here just the minimum of 620 by 640; the
  // zeros in the rest are ignored.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "window { background-color: rgb(13, 13, 16); }", -1, nullptr);
  gtk_style_context_add_provider(
      gtk_widget_get_style_context(GTK_WIDGET(window_)),
      GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The web process starts and loads the page while the window is shown
  // and the container starts here: asked for first, the page waits for
  // neither. Its files are served on this thread while the container's
  // start-up repairs run on their own; its calls wait for those to end.
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/").c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  container_.Startup(ctx_, *this);
  events_ = std::make_shared<EventQueue>(view_);
  // Comes after construction, since an object has no shared owner inside its own constructor, and
  // before Attach, after which events may arrive from any thread.
  events_->SetSelf(events_);
  container_.Events().Attach(events_);
  // Makes good a Show that came before there was a window.
  if (present_when_open_) gtk_window_present(window_);
}

// Detaches the queue before dropping it, so the adapter is not left with a sink that has gone. A
// second call finds events_ empty and skips that step.
void DesktopWindow::Close() {
  if (events_) {
    container_.Events().Detach(events_.get());
    events_.reset();
  }
  calls_.Close();
}

void DesktopWindow::ApplyOnMain(std::function<void(GtkWindow*)> action) {
  // The window is checked inside the queued function, on the main thread: it may be destroyed
  // between the request and its turn.
  RunOnMain([this, action = std::move(action)] {
    if (window_ != nullptr) action(window_);
  });
}

void DesktopWindow::Show() {
  RunOnMain([this] {
    if (window_ == nullptr) {
      // Show can come before Open has made the window. The wish is remembered and Open fulfils it
      // at its end.
      present_when_open_ = true;
      return;
    }
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
  });
}

void DesktopWindow::Hide() {
  ApplyOnMain([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

void DesktopWindow::Quit() {
  RunOnMain([this] { g_application_quit(G_APPLICATION(app_)); });
}

gboolean DesktopWindow::OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/,
                                 gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  // TRUE tells GTK that the close was handled and the window stays, hidden if the container chose
  // so; FALSE lets GTK destroy it.
  return window->container_.BeforeWindowClose(window->ctx_) ? TRUE : FALSE;
}

// What must stay alive until a call is answered. Copies share the same two references, and the
// function that settles the reply releases them once.
struct DesktopWindow::PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Takes a call from the page as JSON text and answers it through `reply`, usually after this
// function has returned. Each path returns TRUE, which tells WebKit that the reply is dealt with
// here.
gboolean DesktopWindow::OnCall(WebKitUserContentManager* /*manager*/,
                               JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  // This error stands if the value is no string or the text is not JSON; after that ParseCall's
  // own result replaces it.
  base::Result<bridge::Call> call = base::Fail(base::Error("not a call"));
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    base::Result<base::json::Json> message = base::json::Parse(text);
    g_free(text);
    if (message) call = bridge::ParseCall(*message);
  }
  if (!call) {
    webkit_script_message_reply_return_error_message(
        reply, bridge::ErrorText(call.error()).c_str());
    return TRUE;
  }
  // WebKit's reply and the script context are borrowed for this callback only, so both get a
  // reference of their own.
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  // May be called on any thread; script values are made and the references released on the main
  // thread. It must run exactly once for each call, since a second run would release the
  // references again.
  auto settle = [pending](bridge::Reply answer) {
    RunOnMain([pending, answer = std::move(answer)] {
      if (answer.ok) {
        JSCValue* result =
            jsc_value_new_string(pending.context, answer.body.c_str());
        webkit_script_message_reply_return_value(pending.reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(pending.reply,
                                                         answer.body.c_str());
      }
      webkit_script_message_reply_unref(pending.reply);
      g_object_unref(pending.context);
    });
  };
  // A refused call is settled here instead, so the page's promise is rejected rather than left
  // open and the references are still released.
  if (!window->calls_.Submit(std::move(*call), settle)) {
    settle(bridge::Reply{false, "the launcher is shutting down"});
  }
  return TRUE;
}

void DesktopWindow::OnDomReady(WebKitUserContentManager* /*manager*/,
                               JSCValue* /*value*/, gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  // Runs for each document that becomes ready, so the hook can be called again after a reload.
  if (window->hooks_.dom_ready && window->window_ != nullptr) {
    window->hooks_.dom_ready(window->window_);
  }
}

void DesktopWindow::OnWebProcessTerminated(
    WebKitWebView* view, WebKitWebProcessTerminationReason reason,
    gpointer /*self*/) {
  base::log::Warn("bridge: the page's process ended; reloading the page",
                  {{"reason", static_cast<int>(reason)}});
  // The context, handlers and injected script belong to this process and survive, so a reload is
  // enough to rebuild the page.
  webkit_web_view_reload(view);
}

void DesktopWindow::OnLoadChanged(WebKitWebView* /*view*/,
                                  WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<DesktopWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED && window->hooks_.load_finished) {
    window->hooks_.load_finished();
  }
}

// Keeps the view on the launcher's own pages. FALSE leaves the decision to WebKit, which then goes
// on; TRUE after ignoring it means the view goes nowhere. Decisions about responses are not judged
// here.
gboolean DesktopWindow::OnDecidePolicy(WebKitWebView* /*view*/,
                                       WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type,
                                       gpointer /*self*/) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes empty text, which matches no scheme below, so OpenInBrowser is never
  // given null.
  const std::string_view address = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      IsAppAddress(address)) {
    return FALSE;  // the page's own navigation
  }
  if (OpensInBrowser(address)) {
    // A link to a web page or a mail address leaves the view where it is and opens outside it.
    OpenInBrowser(uri);
  } else if (!IsAppAddress(address)) {
    base::log::Warn("bridge: refused navigation away from the launcher",
                    {{"url", std::string(address)}});
  }
  // Also reached by a request for a new window on the launcher's own address: it is dropped
  // without a log line.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void DesktopWindow::OnSchemeRequest(WebKitURISchemeRequest* request,
                                    gpointer self) {
  static_cast<DesktopWindow*>(self)->ServeRequest(request);
}

// Looks for the path among the embedded assets first and asks the container's handler only for
// what they lack, so an embedded file wins if both know the path.
void DesktopWindow::ServeRequest(WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!IsAppAddress(uri)) {
    FinishNotFound(request);
    return;
  }
  // Keeps what follows the origin, any query string included; the bare origin becomes "/".
  std::string path(uri.substr(std::string_view(kAppOrigin).size()));
  if (path.empty()) path = "/";
  if (std::optional<webassets::Asset> asset = webassets::Find(path)) {
    // Wraps the embedded data without copying it, which requires that data to last as long as the
    // program.
    GBytes* bytes = g_bytes_new_static(asset->data.data(), asset->data.size());
    FinishWithBytes(request, 200, asset->content_type, bytes,
                    asset->immutable ? "max-age=31536000, immutable"
                                     : "no-cache");
    g_bytes_unref(bytes);
    return;
  }
  bridge::AssetHandler* extra = container_.ExtraAssets();
  if (extra == nullptr) {
    FinishNotFound(request);
    return;
  }
  // The extra handler reads files: keep it off the main thread.
  g_object_ref(request);
  // Captures the handler and a copy of the path but not `this`. The handler is a plain pointer and
  // must outlive the call.
  const bool started = calls_.Go([request, extra, path = std::move(path)] {
    std::optional<bridge::AssetResponse> response = extra->Serve(path);
    // WebKit has to be answered on the main thread, so only the finished response is carried back
    // there.
    RunOnMain([request, response = std::move(response)]() mutable {
      FinishWithResponse(request, std::move(response));
      g_object_unref(request);
    });
  });
  if (!started) {
    FinishNotFound(request);
    g_object_unref(request);
  }
}

}  // namespace kestrune::shell
