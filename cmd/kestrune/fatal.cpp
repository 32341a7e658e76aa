#include "cmd/kestrune/fatal.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/log.hpp"
#include "internal/platform/logging/logging.hpp"

namespace kestrune::shell {

std::string FatalText(std::string_view context, const base::Error& err) {
  std::string text(context);
  if (err) text.append(": ").append(err.Text());
  return text;
}

void FatalStartup(std::string_view context, const base::Error& err,
                  bool display) {
  const std::string text = FatalText(context, err);
  base::log::Error(std::string(context), {{"error", err}});
  (void)platform::logging::FlushFileLog();
  (void)platform::logging::CloseFileLog();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (display) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Kestrune Launcher");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  // Threads may still run; nothing else is torn down on this path.
  _exit(1);
}

}  // namespace kestrune::shell
