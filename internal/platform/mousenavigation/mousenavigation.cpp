#include "internal/platform/mousenavigation/mousenavigation.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace kestrune::platform::mousenavigation {

namespace {

constexpr char kDataKey[] = "kestrune-mouse-navigation";

struct Hook {
  GtkWindow* window = nullptr;
  Callback callback;
};

bool IsButtonEvent(GdkEventType type) {
  return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS ||
         type == GDK_3BUTTON_PRESS || type == GDK_BUTTON_RELEASE;
}

bool IsOver(const GdkEvent* event, GtkWindow* window) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
  return own != nullptr && event->any.window != nullptr &&
         gdk_window_get_toplevel(event->any.window) == own;
}

// Sees every event before GTK hands it to a widget. A side button over the
// window stops here, press and release: the web view inside would otherwise
// move its own history too and the page would see DOM back/forward buttons,
// so one click would navigate twice. The release alone reports.
void Dispatch(GdkEvent* event, gpointer data) {
  auto* hook = static_cast<Hook*>(data);
  if (IsButtonEvent(event->type) && IsOver(event, hook->window)) {
    if (const int direction = DirectionFor(event->button.button);
        direction != 0) {
      if (event->type == GDK_BUTTON_RELEASE && hook->callback) {
        hook->callback(direction);
      }
      return;
    }
  }
  gtk_main_do_event(event);
}

// GTK's own handler, as gtk_init set it.
void MainDoEvent(GdkEvent* event, gpointer /*data*/) {
  gtk_main_do_event(event);
}

void Uninstall(gpointer data) {
  gdk_event_handler_set(MainDoEvent, nullptr, nullptr);
  delete static_cast<Hook*>(data);
}

}  // namespace

int DirectionFor(unsigned button) {
  if (button == 8) return -1;
  if (button == 9) return +1;
  return 0;
}

bool Install(GtkWindow* window, Callback callback) {
  if (window == nullptr || g_object_get_data(G_OBJECT(window), kDataKey)) {
    return false;
  }
  auto* hook = new Hook{window, std::move(callback)};
  gdk_event_handler_set(Dispatch, hook, nullptr);
  // The window's data dies with it, and takes the handler along.
  g_object_set_data_full(G_OBJECT(window), kDataKey, hook, Uninstall);
  return true;
}

}  // namespace kestrune::platform::mousenavigation
