// The baseline the launcher's start-up is measured against: the same window
// (title, size, background, no GPU) with an empty page, and nothing else.
// Writes "page loaded" to standard error at the page's load event.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void OnLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event,
                   gpointer /*data*/) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::fprintf(stderr, "page loaded\n");
    std::fflush(stderr);
  }
}

}  // namespace

int main() {
  g_set_prgname("kestrune-minimal");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  const GdkRGBA background{13 / 255.0, 13 / 255.0, 16 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kestrune Launcher");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 780);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><title></title>", nullptr);
  gtk_main();
  return 0;
}
