#include "internal/platform/tray/tray.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/log.hpp"
#include "base/shared_library.hpp"

namespace kestrune::platform::tray {

namespace {

struct LabelRow {
  std::string_view code;
  std::string_view open;
  std::string_view quit;
};

constexpr std::array<LabelRow, 10> kLabels{{
    {"en", "Open Kestrune", "Quit"},
    {"ru", "Открыть Kestrune", "Выход"},
    {"be", "Адкрыць Kestrune", "Выхад"},
    {"es", "Abrir Kestrune", "Salir"},
    {"fr", "Ouvrir Kestrune", "Quitter"},
    {"de", "Kestrune öffnen", "Beenden"},
    {"kk", "Kestrune-ты ашу", "Шығу"},
    {"pl", "Otwórz Kestrune", "Zakończ"},
    {"sv", "Öppna Kestrune", "Avsluta"},
    {"pt", "Abrir Kestrune", "Sair"},
}};

// The indicator library and the menu library it brings are opened when
// the tray starts rather than with the launcher, so that the window does
// not wait for them.
constexpr char kIndicatorLibrary[] = "libayatana-appindicator3.so.1";

struct IndicatorApi {
  decltype(&app_indicator_new) make = nullptr;
  decltype(&app_indicator_new_with_path) make_with_path = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_secondary_activate_target)
      set_secondary_activate_target = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
};

// Null when the library, or a function of it, is not there.
const IndicatorApi* Indicators() {
  static const IndicatorApi* const api = []() -> const IndicatorApi* {
    base::Result<void*> library = base::OpenSharedLibrary(kIndicatorLibrary);
    if (!library) {
      base::log::Warn("tray: the indicator library could not be loaded",
                      {{"error", library.error()}});
      return nullptr;
    }
    static IndicatorApi loaded;
    if (!base::FindFunction(*library, "app_indicator_new", loaded.make) ||
        !base::FindFunction(*library, "app_indicator_new_with_path",
                            loaded.make_with_path) ||
        !base::FindFunction(*library, "app_indicator_set_title",
                            loaded.set_title) ||
        !base::FindFunction(*library, "app_indicator_set_menu",
                            loaded.set_menu) ||
        !base::FindFunction(*library,
                            "app_indicator_set_secondary_activate_target",
                            loaded.set_secondary_activate_target) ||
        !base::FindFunction(*library, "app_indicator_set_status",
                            loaded.set_status)) {
      base::log::Warn("tray: the indicator library lacks a function",
                      {{"library", kIndicatorLibrary}});
      return nullptr;
    }
    return &loaded;
  }();
  return api;
}

// Touched only on the GTK main thread, except the two atomics.
struct State {
  Config config;
  AppIndicator* indicator = nullptr;
};
State* g_state = nullptr;
std::atomic<bool> g_started = false;
std::atomic<bool> g_stopped = false;
std::atomic<bool> g_connected = false;

void OnItem(GtkMenuItem* /*item*/, gpointer which) {
  if (g_state == nullptr) return;
  const auto& action = GPOINTER_TO_INT(which) == 0 ? g_state->config.on_open
                                                   : g_state->config.on_quit;
  if (action) action();
}

void OnConnectionChanged(AppIndicator* /*indicator*/, gboolean connected,
                         gpointer /*data*/) {
  g_connected = connected != FALSE;
  base::log::Info(connected ? "tray: host connected"
                            : "tray: no tray host; closing the window ends "
                              "the launcher",
                  {});
}

GtkWidget* MenuItem(const std::string& label, int which) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  g_signal_connect(item, "activate", G_CALLBACK(OnItem),
                   GINT_TO_POINTER(which));
  return item;
}

// Without a tray host the indicator falls back to a status icon and looks
// for its icon folder in the icon theme's search path; when the folder is
// not there, that search reads past the end of the list. The folder is put
// into the search path first, under the very name the indicator is given,
// so the search stops at it.
AppIndicator* NewIndicator(const IndicatorApi& api,
                           const std::filesystem::path& icon_png) {
  const std::string icon_name = icon_png.stem().string();
  std::error_code ec;
  std::filesystem::path dir =
      std::filesystem::canonical(icon_png.parent_path(), ec);
  if (icon_png.empty() || ec) {
    return api.make("kestrune", icon_name.c_str(),
                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  }
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
  return api.make_with_path("kestrune", icon_name.c_str(),
                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                            dir.c_str());
}

gboolean StartOnMainThread(gpointer data) {
  std::unique_ptr<Config> config(static_cast<Config*>(data));
  if (g_stopped) return G_SOURCE_REMOVE;
  const IndicatorApi* api = Indicators();
  if (api == nullptr) {
    base::log::Info("tray: no tray icon; closing the window ends the launcher");
    return G_SOURCE_REMOVE;
  }
  g_state = new State{std::move(*config), nullptr};
  const Config& c = g_state->config;
  AppIndicator* indicator = NewIndicator(*api, c.icon_png);
  api->set_title(indicator, "Kestrune Launcher");
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = MenuItem(c.labels.open, 0);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), MenuItem(c.labels.quit, 1));
  gtk_widget_show_all(menu);
  api->set_menu(indicator, GTK_MENU(menu));
  // The indicator has no left-click signal; a middle click opens instead.
  api->set_secondary_activate_target(indicator, open);
  g_signal_connect(indicator, "connection-changed",
                   G_CALLBACK(OnConnectionChanged), nullptr);
  api->set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_state->indicator = indicator;
  base::log::Info("tray: started");
  return G_SOURCE_REMOVE;
}

gboolean StopOnMainThread(gpointer /*data*/) {
  if (g_state == nullptr) return G_SOURCE_REMOVE;
  if (g_state->indicator != nullptr) {
    Indicators()->set_status(g_state->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(g_state->indicator);
  }
  delete g_state;
  g_state = nullptr;
  g_connected = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

Labels LabelsFor(std::string_view language) {
  for (const LabelRow& row : kLabels) {
    if (row.code == language) {
      return Labels{std::string(row.open), std::string(row.quit)};
    }
  }
  return Labels{std::string(kLabels[0].open), std::string(kLabels[0].quit)};
}

void Run(Config config) {
  if (g_started.exchange(true)) return;
  // Runs at once when called on the main thread (or before its loop runs),
  // else queued to it.
  g_main_context_invoke(nullptr, StartOnMainThread,
                        new Config(std::move(config)));
}

void Stop() {
  if (g_stopped.exchange(true)) return;
  g_main_context_invoke(nullptr, StopOnMainThread, nullptr);
}

bool HostConnected() { return g_connected; }

}  // namespace kestrune::platform::tray
