#include "internal/platform/mousenavigation/mousenavigation.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

namespace kestrune::platform::mousenavigation {
namespace {

TEST(DirectionForTest, SideButtonsOnly) {
  EXPECT_EQ(DirectionFor(8), -1);
  EXPECT_EQ(DirectionFor(9), +1);
  for (unsigned other : {1u, 2u, 3u, 10u}) EXPECT_EQ(DirectionFor(other), 0);
}

// Sends a press and a release of `button` to the widget (one with a window
// of its own), as X would.
void Click(GtkWidget* widget, unsigned button, bool release = true) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    if (type == GDK_BUTTON_RELEASE && !release) break;
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gdk));
    event->button.button = button;
    event->button.x = 10;
    event->button.y = 10;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    // Through the display's queue, as events from X arrive.
    gdk_display_put_event(gdk_display_get_default(), event);
    gdk_event_free(event);
  }
  while (gtk_events_pending()) gtk_main_iteration();
}

TEST(InstallTest, ReportsReleasesOnceEvenWhenInstalledAgain) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  while (gtk_events_pending()) gtk_main_iteration();

  std::vector<int> seen;
  EXPECT_TRUE(Install(GTK_WINDOW(window), [&](int d) { seen.push_back(d); }));
  EXPECT_FALSE(Install(GTK_WINDOW(window), [&](int d) { seen.push_back(d); }));

  Click(window, 8);
  Click(window, 1);
  Click(window, 9, /*release=*/false);
  Click(window, 9);
  EXPECT_EQ(seen, (std::vector<int>{-1, +1}));
  gtk_widget_destroy(window);
}

// The web view stands inside the window; it must never see a side button,
// or it would navigate on its own as well.
TEST(InstallTest, SideButtonsNeverReachTheWidgetsInside) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* inner = gtk_event_box_new();
  gtk_widget_set_size_request(inner, 100, 100);
  gtk_container_add(GTK_CONTAINER(window), inner);
  std::vector<unsigned> inner_saw;
  auto record = +[](GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<std::vector<unsigned>*>(data)->push_back(event->button);
    return FALSE;
  };
  g_signal_connect(inner, "button-press-event", G_CALLBACK(record), &inner_saw);
  g_signal_connect(inner, "button-release-event", G_CALLBACK(record),
                   &inner_saw);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();

  std::vector<int> seen;
  ASSERT_TRUE(Install(GTK_WINDOW(window), [&](int d) { seen.push_back(d); }));
  Click(inner, 8);
  Click(inner, 1);
  Click(inner, 9);
  EXPECT_EQ(seen, (std::vector<int>{-1, +1}));
  EXPECT_EQ(inner_saw, (std::vector<unsigned>{1, 1}));  // press, release
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace kestrune::platform::mousenavigation
