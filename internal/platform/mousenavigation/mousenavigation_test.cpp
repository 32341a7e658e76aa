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

// Sends a press and a release of `button` to the window, as X would.
void Click(GtkWidget* window, unsigned button, bool release = true) {
  GdkWindow* gdk = gtk_widget_get_window(window);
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
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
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

}  // namespace
}  // namespace kestrune::platform::mousenavigation
