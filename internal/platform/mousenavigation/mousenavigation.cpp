#include "internal/platform/mousenavigation/mousenavigation.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace kestrune::platform::mousenavigation {

namespace {

constexpr char kDataKey[] = "kestrune-mouse-navigation";

struct Hook {
  GtkGesture* gesture = nullptr;
  Callback callback;
};

void FreeHook(gpointer data) {
  auto* hook = static_cast<Hook*>(data);
  g_object_unref(hook->gesture);
  delete hook;
}

void OnReleased(GtkGestureMultiPress* gesture, gint /*n_press*/, gdouble /*x*/,
                gdouble /*y*/, gpointer data) {
  auto* hook = static_cast<Hook*>(data);
  const int direction = DirectionFor(
      gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
  if (direction != 0 && hook->callback) hook->callback(direction);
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
  auto* hook = new Hook{gtk_gesture_multi_press_new(GTK_WIDGET(window)),
                        std::move(callback)};
  GtkGestureSingle* single = GTK_GESTURE_SINGLE(hook->gesture);
  gtk_gesture_single_set_button(single, 0);  // every button
  // The capture phase sees the click before the web view does; the gesture
  // never claims it, so the page still receives it.
  gtk_event_controller_set_propagation_phase(
      GTK_EVENT_CONTROLLER(hook->gesture), GTK_PHASE_CAPTURE);
  g_signal_connect(hook->gesture, "released", G_CALLBACK(OnReleased), hook);
  g_object_set_data_full(G_OBJECT(window), kDataKey, hook, FreeHook);
  return true;
}

}  // namespace kestrune::platform::mousenavigation
