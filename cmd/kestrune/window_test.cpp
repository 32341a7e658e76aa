// The launcher's window under an X server, driven through its page: the
// real container on a scratch home, the window, its GTK file choosers and
// its mouse hook as the launcher wires them, the embedded interface. The
// page's calls go over the window's script-message channel; the mouse is
// the X server's (xdotool), as a user's would be.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "cmd/kestrune/contrast.hpp"
#include "cmd/kestrune/desktop_window.hpp"
#include "cmd/kestrune/gtk_dialogs.hpp"
#include "cmd/kestrune/gtk_testing.hpp"
#include "cmd/kestrune/page_ready.hpp"
#include "internal/app/container.hpp"
#include "internal/app/process_log.hpp"
#include "internal/transport/bridge/recording_opener.hpp"

// From gdk/gdkx.h, whose X11 macros (None, Status) would break the headers
// around it; an X window id is an unsigned long.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace kestrune::shell {
namespace {

namespace fs = std::filesystem;
using testkit::MeasureText;
using testkit::Pump;
using testkit::ShownDialog;

// Every outside service but the mod database points here, where nothing
// listens.
constexpr char kRefused[] = "http://127.0.0.1:1";

bool Logged(std::string_view message) {
  for (const std::string& logged : app::RecentLogMessages()) {
    if (logged.find(message) != std::string::npos) return true;
  }
  return false;
}

// xdotool with `args`; its standard output, or nullopt when it failed.
std::optional<std::string> Xdotool(std::vector<std::string> args) {
  const char* program = std::getenv("XDOTOOL");
  args.insert(args.begin(), program != nullptr ? program : "xdotool");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran =
      g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                   nullptr, &out, nullptr, &status, &error);
  if (error != nullptr) g_error_free(error);
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

std::string XidOf(GtkWindow* window) {
  return std::to_string(
      gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
}

// One script run in the page as the body of an async function; `json` is
// what it returned, as JSON.
struct PageScript {
  bool done = false;
  std::string json;
  std::string error;
};

void OnScriptDone(GObject* view, GAsyncResult* result, gpointer data) {
  auto* script = static_cast<PageScript*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    script->error = error != nullptr ? error->message : "the script failed";
    if (error != nullptr) g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    script->json = json != nullptr ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  }
  script->done = true;
}

// The web view's picture of the page as the window shows it.
struct Snapshot {
  bool done = false;
  cairo_surface_t* surface = nullptr;
  std::string error;
};

void OnSnapshotDone(GObject* view, GAsyncResult* result, gpointer data) {
  auto* snapshot = static_cast<Snapshot*>(data);
  GError* error = nullptr;
  snapshot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view),
                                                          result, &error);
  if (error != nullptr) {
    snapshot->error = error->message;
    g_error_free(error);
  }
  snapshot->done = true;
}

// The container as the window sees it, with a tap on the events on their
// way to the page: what the window's own hooks publish is counted where it
// enters the page's channel.
class TappedApplication final : public bridge::Application {
 public:
  explicit TappedApplication(app::Container& container)
      : container_(container), tap_(std::make_shared<Tap>(window_events_)) {
    container_.Events().Attach(tap_);
  }
  ~TappedApplication() override { container_.Events().Detach(tap_.get()); }

  const bridge::Dispatcher& Controllers() const override {
    return container_.Controllers();
  }
  bridge::EventAdapter& Events() override { return window_events_; }
  bridge::AssetHandler* ExtraAssets() override {
    return container_.ExtraAssets();
  }
  void Startup(const base::Context& ctx,
               bridge::WindowControl& window) override {
    container_.Startup(ctx, window);
  }
  base::Status AwaitStartup() override { return container_.AwaitStartup(); }
  bool BeforeWindowClose(const base::Context& ctx) override {
    return container_.BeforeWindowClose(ctx);
  }
  void SignalReceived() override { container_.SignalReceived(); }
  void Shutdown(const base::Context& ctx) override { container_.Shutdown(ctx); }

  // The payloads of every `event` sent so far, as JSON, in order.
  std::vector<std::string> Sent(std::string_view event) const {
    return tap_->Sent(event);
  }

 private:
  class Tap final : public bridge::EventSink {
   public:
    explicit Tap(bridge::EventAdapter& next) : next_(next) {}
    void Emit(std::string_view event, std::string payload_json) override {
      {
        std::scoped_lock lock(mu_);
        sent_.emplace_back(std::string(event), payload_json);
      }
      next_.Publish(event, base::json::Parse(payload_json).value_or(nullptr));
    }
    std::vector<std::string> Sent(std::string_view event) const {
      std::scoped_lock lock(mu_);
      std::vector<std::string> payloads;
      for (const auto& [name, payload] : sent_) {
        if (name == event) payloads.push_back(payload);
      }
      return payloads;
    }

   private:
    bridge::EventAdapter& next_;
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> sent_;
  };

  app::Container& container_;
  bridge::EventAdapter window_events_;
  std::shared_ptr<Tap> tap_;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char scratch[] = "/tmp/kst-window-test-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    scratch_ = scratch;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
      const fs::path dir = scratch_ / name;
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all);
      setenv(name, dir.c_str(), 1);
    }
    // No session bus: nothing of this desktop's answers the window.
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + (scratch_ / "no-bus").string()).c_str(), 1);
    app::StartProcessLog();
    display_ = gtk_init_check(nullptr, nullptr);
    if (!display_) return;

    ASSERT_TRUE(StartModDatabase());
    dialogs_ = std::make_shared<GtkDialogs>();
    auto built = app::NewWithHome(
        (scratch_ / "XDG_CONFIG_HOME" / "kestrune").string(),
        app::Options{
            .account_service_url = kRefused,
            .version_catalog_url = kRefused,
            .version_download_url = kRefused,
            .mod_database_url = moddb_url_,
            .server_list_url = kRefused,
            .news_url = kRefused,
            .release_url = kRefused,
            .extra_ca_file = moddb_ca_file_,
            .opener = std::make_shared<bridge::RecordingOpener>(),
            .dialogs = dialogs_,
        });
    ASSERT_TRUE(built) << built.error().Text();
    container_ = std::move(*built);

    app_ = gtk_application_new("io.kestrune.WindowTest",
                               G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    tapped_ = std::make_unique<TappedApplication>(*container_);
    window_ = std::make_unique<DesktopWindow>(
        app_, *tapped_, container_->data_root(),
        WindowHooks{.dom_ready = [](GtkWindow* window) {
          AttachToReadyPage(*container_, *dialogs_, window, run_.first);
          shown_ = window;
        }});
    window_->Open(run_.first);
    ASSERT_TRUE(Pump([] { return Logged("Frontend shell ready"); }))
        << "the page never reported its shell ready";
    ASSERT_NE(shown_, nullptr);
    view_ = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(shown_)));
  }

  static void TearDownTestSuite() {
    run_.second();
    if (window_) {
      window_->Close();
      tapped_->Shutdown(run_.first);
      if (shown_ != nullptr) gtk_widget_destroy(GTK_WIDGET(shown_));
      window_.reset();
    }
    tapped_.reset();
    container_.reset();
    if (app_ != nullptr) g_object_unref(app_);
    if (moddb_pid_ > 0) {
      kill(moddb_pid_, SIGTERM);
      waitpid(moddb_pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display";
    ASSERT_NE(view_, nullptr) << "the window never showed its interface";
  }

  // The loopback mod database program, serving until the suite ends; its
  // first line names its address and certificate.
  static bool StartModDatabase() {
    const fs::path dir = scratch_ / "moddb";
    fs::create_directories(dir);
    std::string program = KESTRUNE_FAKE_MODDB;
    std::string folder = dir.string();
    char* argv[] = {program.data(), folder.data(), nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DEFAULT,
                                  nullptr, nullptr, &moddb_pid_, nullptr, &out,
                                  nullptr, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return false;
    }
    FILE* lines = fdopen(out, "r");
    char* line = nullptr;
    size_t size = 0;
    const bool read = lines != nullptr && getline(&line, &size, lines) > 0;
    const base::Result<base::json::Json> ready =
        read ? base::json::Parse(line)
             : base::Result<base::json::Json>(
                   base::Fail(base::Error("no line")));
    free(line);
    if (lines != nullptr) fclose(lines);
    if (!ready || !ready->is_object()) {
      ADD_FAILURE() << "the mod database never said where it listens";
      return false;
    }
    moddb_url_ = (*ready)["url"].get<std::string>();
    moddb_ca_file_ = (*ready)["caFile"].get<std::string>();
    return true;
  }

  // Starts `body` in the page; the result comes into `script`.
  static void Start(const std::string& body, PageScript& script) {
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        OnScriptDone, &script);
  }

  // Runs `body` in the page to its end: what it returned, as JSON.
  static std::string Page(const std::string& body) {
    PageScript script;
    Start(body, script);
    EXPECT_TRUE(Pump([&] { return script.done; })) << body;
    EXPECT_EQ(script.error, "") << body;
    return script.json;
  }

  // Waits until the page's `expression` holds.
  static bool PageUntil(const std::string& expression) {
    return Pump([&] { return Page("return Boolean(" + expression + ");") ==
                             "true"; });
  }

  // What the web view has drawn of the page as it is now.
  static cairo_surface_t* ViewSnapshot() {
    Snapshot snapshot;
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 OnSnapshotDone, &snapshot);
    EXPECT_TRUE(Pump([&] { return snapshot.done; }));
    EXPECT_NE(snapshot.surface, nullptr) << snapshot.error;
    return snapshot.surface;
  }

  // The web view's part of the window as the X server has it.
  static cairo_surface_t* CaptureWindow() {
    GtkWidget* view = GTK_WIDGET(view_);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(shown_), 0, 0, &x, &y);
    GdkPixbuf* pixels =
        gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(shown_)), x,
                                   y, gtk_widget_get_allocated_width(view),
                                   gtk_widget_get_allocated_height(view));
    if (pixels == nullptr) return nullptr;
    cairo_surface_t* surface =
        gdk_cairo_surface_create_from_pixbuf(pixels, 1, nullptr);
    g_object_unref(pixels);
    return surface;
  }

  // A screenshot of the window on the X server, taken once it shows in
  // `region` what the web view has drawn (the picture reaches the server
  // a moment after the page paints); kept as `name`.png in
  // $KESTRUNE_TEST_ARTIFACTS when that is set. The view is asked again
  // whenever the window differs, since the page may have painted anew
  // (a list or a toast arriving) after the first answer.
  static cairo_surface_t* Screenshot(const std::string& name,
                                     testkit::Region region) {
    cairo_surface_t* drawn = ViewSnapshot();
    if (drawn == nullptr) return nullptr;
    cairo_surface_t* shown = nullptr;
    const bool caught_up = Pump([&] {
      if (shown != nullptr) cairo_surface_destroy(shown);
      shown = CaptureWindow();
      if (shown != nullptr && testkit::SameIn(shown, drawn, region)) {
        return true;
      }
      if (cairo_surface_t* again = ViewSnapshot(); again != nullptr) {
        cairo_surface_destroy(drawn);
        drawn = again;
      }
      return false;
    });
    cairo_surface_destroy(drawn);
    EXPECT_TRUE(caught_up) << "the window never showed what the view drew";
    if (shown == nullptr) return nullptr;
    if (const char* dir = std::getenv("KESTRUNE_TEST_ARTIFACTS")) {
      fs::create_directories(dir);
      cairo_surface_write_to_png(shown,
                                 (fs::path(dir) / (name + ".png")).c_str());
    }
    return shown;
  }

  // Lets the page finish its layout and paint: two animation frames, and
  // every finite animation (a dialog fading in) at its end.
  static constexpr char kSettled[] = R"JS(
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await Promise.all(document.getAnimations()
      .filter((a) => a.effect?.getTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => undefined)));
  )JS";

  // A screenshot of the page once it has settled, kept as `name`.png.
  static void Keep(const std::string& name, testkit::Region region) {
    SCOPED_TRACE(name);
    Page(kSettled);
    cairo_surface_t* shot = Screenshot(name, region);
    ASSERT_NE(shot, nullptr) << name;
    cairo_surface_destroy(shot);
  }

  // Shows `route` and waits until `ready` holds in the page.
  static void Show(const std::string& route, const std::string& ready) {
    Page("location.hash = \"" + route + "\";");
    ASSERT_TRUE(PageUntil("location.hash === \"" + route + "\" && " + ready))
        << route << ": " << ready;
  }

  // One installed game version and one instance on it, made through the
  // page's own controllers, and the page's lists showing both.
  static void SeedLibrary() {
    if (seeded_) return;
    const fs::path game = scratch_ / "game";
    fs::create_directories(game / "vs");
    std::ofstream(game / "vs" / "vintagestory") << "#!/bin/sh\nexit 0\n";
    fs::permissions(game / "vs" / "vintagestory", fs::perms::owner_all);
    Page(R"JS(
      await window.GameVersionController.InstallLocalVersion({
        id: "1.21.0", name: "1.21.0", sourcePath: ")JS" +
         game.string() + R"JS(", executableRelativePath: "", expectedSha256: "",
      });
      await window.InstanceController.CreateInstance({
        name: "World", description: "", gameVersionId: "1.21.0",
        gameClient: "vanilla", directory: "", launchArguments: [],
        environmentVariables: {},
      });
    )JS");
    Show("#/versions",
         "document.querySelector('[aria-label=\"Remove 1.21.0\"]')");
    Show("#/library", "document.querySelector('[data-testid=instance-card]')");
    seeded_ = true;
  }

  // Sets the window's width (its height as at start) and waits until the
  // page has it.
  static void ResizeTo(int width) {
    gtk_window_resize(shown_, width, 780);
    ASSERT_TRUE(PageUntil("innerWidth === " + std::to_string(width)))
        << "the page never became " << width << " px wide";
  }

  // The option a drop-down shows and where its text lies in the web view's
  // pixels: from the content box's start (a few pixels clear of the
  // control's edge, which the engine may draw inset), as wide as the
  // text, a font size high around the middle.
  struct ChosenText {
    std::string text;
    testkit::Region region;
    bool operator==(const ChosenText&) const = default;
  };

  // Of the drop-down `select` (an expression for the element), once the
  // page has settled; nullopt while it is not there.
  static std::optional<ChosenText> ChosenTextOf(const std::string& select) {
    const base::Result<base::json::Json> found = base::json::Parse(
        Page(std::string(kSettled) + "const select = " + select + ";\n" + R"JS(
      if (!select?.isConnected) return null;
      select.scrollIntoView({ block: "center" });
      const box = select.getBoundingClientRect();
      const style = getComputedStyle(select);
      const text = select.selectedOptions[0]?.text ?? "";
      const context = document.createElement("canvas").getContext("2d");
      context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const size = parseFloat(style.fontSize);
      const left = Math.max(box.left + 4,
        box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft));
      const right = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
      const px = (v) => Math.round(v * devicePixelRatio);
      return {
        text,
        x: px(left), y: px(box.top + box.height / 2 - size / 2),
        width: px(Math.min(context.measureText(text).width, right - left)),
        height: px(size),
      };
    )JS"));
    if (!found || !found->is_object()) return std::nullopt;
    const base::json::Json& at = *found;
    for (const char* key : {"x", "y", "width", "height"}) {
      if (!at[key].is_number_integer()) return std::nullopt;
    }
    if (!at["text"].is_string() || at["text"].get<std::string>().empty()) {
      return std::nullopt;
    }
    return ChosenText{.text = at["text"],
                      .region = {.x = at["x"],
                                 .y = at["y"],
                                 .width = at["width"],
                                 .height = at["height"]}};
  }

  static inline GPid moddb_pid_ = 0;
  static inline std::string moddb_url_;
  static inline std::string moddb_ca_file_;
  static inline bool seeded_ = false;
  static inline fs::path scratch_;
  static inline bool display_ = false;
  static inline std::pair<base::Context, base::CancelFunc> run_ =
      base::Context::WithCancel(base::Context::Background());
  static inline std::shared_ptr<GtkDialogs> dialogs_;
  static inline std::unique_ptr<app::Container> container_;
  static inline std::unique_ptr<TappedApplication> tapped_;
  static inline GtkApplication* app_ = nullptr;
  static inline std::unique_ptr<DesktopWindow> window_;
  static inline GtkWindow* shown_ = nullptr;
  static inline WebKitWebView* view_ = nullptr;
};

TEST_F(WindowTest, ThePageAsksForACoverAndAClosedDialogAnswersEmpty) {
  PageScript call;
  Start(R"JS(
    const raw = await window.kestruneShell.post(JSON.stringify({
      controller: "InstanceController", method: "SelectInstanceCover", args: [],
    }));
    return { answer: JSON.parse(raw) };
  )JS",
        call);

  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(Pump([&] {
    return (dialog = ShownDialog("Select an instance cover")) != nullptr;
  })) << "no cover dialog: " << call.error;
  EXPECT_EQ(gtk_window_get_transient_for(dialog), shown_);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  // The X server shows it under that title, not only GTK.
  const std::string xid = XidOf(dialog);
  std::optional<std::string> listed;
  ASSERT_TRUE(Pump([&] {
    listed = Xdotool({"search", "--onlyvisible", "--name",
                      "^Select an instance cover$"});
    return listed && listed->find(xid) != std::string::npos;
  })) << "listed: " << listed.value_or("(xdotool failed)");
  EXPECT_FALSE(call.done) << "the page's call waits for the dialog";

  // Escape on the focused dialog, typed through the X server.
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", xid, "key", "Escape"}));
  ASSERT_TRUE(Pump([&] { return call.done; }));
  EXPECT_EQ(call.error, "");
  EXPECT_EQ(call.json, R"({"answer":""})");
  EXPECT_TRUE(
      Pump([] { return ShownDialog("Select an instance cover") == nullptr; }));
}

// Side button 8 goes back and 9 forward, each click exactly one step, and
// the web view never sees the buttons: no history move of its own and no
// DOM button event at all (WebKitGTK hands a side button it gets to the
// page as button 0, so the number alone would not tell).
TEST_F(WindowTest, SideButtonsReachThePageOnlyAsNavigation) {
  // Four routes deep, so that a doubled step either way shows.
  for (const char* route : {"#/library", "#/versions", "#/statistics",
                            "#/operations"}) {
    Page(std::string("location.hash = \"") + route + "\";");
    ASSERT_TRUE(PageUntil(std::string("location.hash === \"") + route + "\""));
  }
  const std::string length = Page("return history.length;");
  Page(R"JS(
    const seen = { hashes: [], buttons: [], wheels: 0 };
    window.__sideButtonProbe = seen;
    addEventListener("popstate", () => seen.hashes.push(location.hash));
    for (const type of ["mousedown", "mouseup", "auxclick", "click",
                        "pointerdown", "pointerup"]) {
      addEventListener(type, (e) => {
        seen.buttons.push(`${type} ${e.button}`);
      }, { capture: true });
    }
    addEventListener("wheel", () => seen.wheels++, { capture: true, passive: true });
  )JS");
  const std::string xid = XidOf(shown_);
  auto click = [&](const char* button) {
    return Xdotool({"mousemove", "--window", xid, "620", "420", "click",
                    button});
  };
  const std::string hashes = "window.__sideButtonProbe.hashes";

  ASSERT_TRUE(click("8"));
  ASSERT_TRUE(PageUntil(hashes + ".length >= 1"));
  ASSERT_TRUE(click("8"));
  ASSERT_TRUE(PageUntil(hashes + ".length >= 2"));
  ASSERT_TRUE(click("9"));
  ASSERT_TRUE(PageUntil(hashes + ".length >= 3"));
  // A wheel turn after the clicks comes to the page behind anything the
  // web view could have made of them, and after the window's handler has
  // seen every one of their presses and releases.
  ASSERT_TRUE(click("5"));
  ASSERT_TRUE(PageUntil("window.__sideButtonProbe.wheels >= 1"));

  EXPECT_EQ(tapped_->Sent("navigation:mouse"),
            (std::vector<std::string>{"-1", "-1", "1"}));
  EXPECT_EQ(Page("return " + hashes + ";"),
            R"(["#/statistics","#/versions","#/statistics"])");
  EXPECT_EQ(Page("return window.__sideButtonProbe.buttons;"), "[]");
  EXPECT_EQ(Page("return history.length;"), length);
}

// Each native drop-down of the interface as WebKitGTK draws it: the
// chosen option's text against the control's own background, measured in
// a screenshot of the window, reads at 4.5:1 or better.
TEST_F(WindowTest, EveryDropDownReadsClearlyInTheWindow) {
  SeedLibrary();
  const std::string library_sort =
      "document.querySelector('.library__toolbar select')";
  struct DropDown {
    std::string name;
    std::string route;
    std::string select;  // an expression for the element
    bool in_create_dialog = false;
  };
  const std::vector<DropDown> drop_downs = {
      {"library-sort", "#/library", library_sort},
      {"create-version", "#/library",
       "document.querySelectorAll('[role=dialog] select')[0]", true},
      {"create-account", "#/library",
       "document.querySelectorAll('[role=dialog] select')[1]", true},
      {"settings-language", "#/settings",
       "document.getElementById('settings-language')"},
      {"settings-scale", "#/settings",
       "document.getElementById('settings-ui-scale')"},
      {"settings-channel", "#/settings",
       "document.getElementById('settings-update-channel')"},
      {"versions-channel", "#/versions",
       "document.querySelector('.panel select')"},
  };
  for (const DropDown& drop_down : drop_downs) {
    SCOPED_TRACE(drop_down.name);
    Show(drop_down.route,
         drop_down.in_create_dialog ? library_sort : drop_down.select);
    if (drop_down.in_create_dialog &&
        Page("return Boolean(" + drop_down.select + ");") != "true") {
      Page(R"JS(
        [...document.querySelectorAll("button")]
          .find((b) => b.textContent.trim() === "Add instance").click();
      )JS");
      ASSERT_TRUE(
          PageUntil("document.querySelector('[data-testid=add-instance-dialog] "
                    ".choice')"));
      Page(
          "document.querySelector('[data-testid=add-instance-dialog] "
          ".choice').click();");
      ASSERT_TRUE(PageUntil(drop_down.select));
    }
    // The page may still draw the control anew (a list arriving): the
    // screenshot counts once the text lies where it lay before it.
    std::optional<ChosenText> before, after;
    cairo_surface_t* shot = nullptr;
    ASSERT_TRUE(Pump([&] {
      if (shot != nullptr) cairo_surface_destroy(shot);
      shot = nullptr;
      before = ChosenTextOf(drop_down.select);
      if (!before) return false;
      shot = Screenshot("window-drop-down-" + drop_down.name, before->region);
      after = ChosenTextOf(drop_down.select);
      return shot != nullptr && after == before;
    })) << "the drop-down never held still";
    const testkit::TextContrast measured = MeasureText(shot, before->region);
    cairo_surface_destroy(shot);
    EXPECT_GE(measured.ratio, 4.5)
        << "\"" << before->text << "\": text rgb(" << int(measured.text.r)
        << "," << int(measured.text.g) << "," << int(measured.text.b)
        << ") on rgb(" << int(measured.background.r) << ","
        << int(measured.background.g) << "," << int(measured.background.b)
        << ")";
  }
  Page("document.querySelector('[role=dialog] .dialog__close')?.click();");
  ASSERT_TRUE(PageUntil("!document.querySelector('[role=dialog]')"));
}

// From the start size down to the smallest window: an installed version's
// Remove can be scrolled to and clicked, and "No account selected" shows
// whole in the sidebar (which hides the name from 761 to 850 px).
TEST_F(WindowTest, RowActionsAndTheAccountNameFitAtEveryWidth) {
  SeedLibrary();
  Show("#/versions",
       "document.querySelector('[aria-label=\"Remove 1.21.0\"]')");
  for (const int width : {1240, 1100, 850, 800, 760, 620}) {
    SCOPED_TRACE(width);
    ResizeTo(width);
    EXPECT_EQ(Page(std::string(R"JS(
      const remove = document.querySelector('[aria-label="Remove 1.21.0"]');
      remove.scrollIntoView({ block: "center", inline: "center" });
    )JS") + kSettled +
                   R"JS(
      const box = remove.getBoundingClientRect();
      const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return box.width > 0 && remove.contains(hit);
    )JS"),
              "true")
        << "Remove cannot be reached";
    if (width > 760 && width <= 850) continue;
    EXPECT_EQ(Page(R"JS(
      const name = document.querySelector('[data-testid="account-name"]');
      return [name.textContent, name.scrollWidth <= name.clientWidth &&
              name.scrollHeight <= name.clientHeight];
    )JS"),
              R"(["No account selected",true])")
        << "the account name is cut";
  }
  ResizeTo(1240);
}

// The add dialog and the create dialog its first choice leads to, opened
// with the X server's mouse and closed with its keyboard: focus comes back
// to the add button rather than to the page's top.
TEST_F(WindowTest, FocusComesBackToTheAddButton) {
  SeedLibrary();
  Show("#/library", "document.querySelector('[data-testid=instance-card]')");
  const std::string xid = XidOf(shown_);
  // Clicks the middle of the element `expression` in the page.
  auto click = [&](const std::string& expression) {
    const auto at = base::json::Parse(Page("const e = " + expression + R"JS(;
      const box = e.getBoundingClientRect();
      return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    )JS"));
    ASSERT_TRUE(at && at->is_array()) << expression;
    ASSERT_TRUE(Xdotool({"mousemove", "--window", xid,
                         std::to_string((*at)[0].get<int>()),
                         std::to_string((*at)[1].get<int>()), "click", "1"}));
  };
  const std::string add_button =
      "[...document.querySelectorAll('main button')].find((b) => "
      "b.textContent.trim() === 'Add instance')";
  const std::string focus_is_back =
      "!document.querySelector('[role=dialog]') && document.activeElement "
      "=== " +
      add_button;
  for (const bool through_create : {false, true}) {
    SCOPED_TRACE(through_create ? "create dialog" : "add dialog");
    click(add_button);
    ASSERT_TRUE(PageUntil(
        "document.querySelector('[data-testid=add-instance-dialog] .choice')"));
    if (through_create) {
      click(
          "document.querySelector('[data-testid=add-instance-dialog] "
          ".choice')");
      ASSERT_TRUE(PageUntil(
          "document.querySelector('[data-testid=create-instance-dialog]')"));
    }
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", xid, "key", "Escape"}));
    EXPECT_TRUE(PageUntil(focus_is_back))
        << Page("return document.activeElement?.outerHTML.slice(0, 120);");
  }
}

// The mod browser, a hostile mod's details and the install dialog as
// WebKitGTK draws them over the loopback catalog (kept as screenshots): the
// catalog's markup shows as text and none of its scripts run.
TEST_F(WindowTest, TheModScreensDrawTheCatalogInTheWindow) {
  SeedLibrary();
  const testkit::Region header{.x = 0, .y = 0, .width = 600, .height = 120};
  Show("#/mods",
       "document.querySelectorAll('[data-testid=mod-card]').length >= 24");
  Keep("window-mods-browser", header);

  Show("#/mods/50",
       "document.querySelector('.markdown')?.textContent.includes('Intro')");
  EXPECT_EQ(Page("return document.querySelector('h1').textContent;"),
            R"("<img src=x onerror=alert(1)>")");
  // The heading: the broken screenshots below it may still be redrawn.
  Keep("window-mods-details",
       {.x = 392, .y = 150, .width = 320, .height = 80});

  Page(R"JS(
    [...document.querySelectorAll("button")]
      .find((b) => b.textContent.trim() === "Download").click();
  )JS");
  ASSERT_TRUE(PageUntil(
      "document.querySelector('[data-testid=mod-install-dialog] select')"));
  Keep("window-mods-install-dialog", header);
  EXPECT_EQ(Page("return window.__x === undefined;"), "true");
  Page("document.querySelector('[role=dialog] .dialog__close')?.click();");
  ASSERT_TRUE(PageUntil("!document.querySelector('[role=dialog]')"));
}

}  // namespace
}  // namespace kestrune::shell
