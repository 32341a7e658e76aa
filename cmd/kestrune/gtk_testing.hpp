// The window tests' hold on GTK under an X server: the main loop run until
// something holds, and the dialog a title names once it is on screen.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace kestrune::shell::testkit {

// Generous: CI runs every test at once on a loaded machine.
inline constexpr auto kPumpDeadline = std::chrono::seconds(60);

// Runs the main loop until `done` holds; false after the deadline.
template <typename Pred>
bool Pump(Pred done) {
  const auto until = std::chrono::steady_clock::now() + kPumpDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The mapped top-level window titled `title`, or null while there is none.
inline GtkWindow* ShownDialog(std::string_view title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* t = gtk_window_get_title(window);
    if (t != nullptr && std::string_view(t) == title &&
        gtk_widget_get_mapped(GTK_WIDGET(window))) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

}  // namespace kestrune::shell::testkit
