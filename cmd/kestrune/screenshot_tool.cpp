// Test helper: saves the X screen (or one window) as a PNG, since the test
// machines have no screenshot program.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: %s out.png [window-id] (needs a display)\n",
                 argv[0]);
    return 2;
  }
  GdkWindow* window = gdk_get_default_root_window();
  if (argc > 2) {
    window = gdk_x11_window_foreign_new_for_display(
        gdk_display_get_default(), std::strtoul(argv[2], nullptr, 0));
  }
  if (window == nullptr) return 1;
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                 gdk_window_get_height(window));
  if (shot == nullptr) return 1;
  GError* error = nullptr;
  if (!gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  return 0;
}
