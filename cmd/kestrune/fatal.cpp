#include "cmd/kestrune/fatal.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/log.hpp"
#include "internal/app/process_log.hpp"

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
  app::CloseProcessLog();
  // The whole text, a NUL inside it included.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // A text with a NUL would show cut short: no box then, the text stands on
  // standard error. Bytes that are not UTF-8 are replaced for GTK.
  if (display && text.find('\0') == std::string::npos) {
    gchar* shown = g_utf8_make_valid(text.c_str(), -1);
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_OK, "%s", shown);
    g_free(shown);
    gtk_window_set_title(GTK_WINDOW(dialog), "Kestrune Launcher");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  // Threads may still run; nothing else is torn down on this path.
  _exit(1);
}

}  // namespace kestrune::shell
