// What the launcher's window gains once its page has loaded.
#pragma once

#include <gtk/gtk.h>

#include "base/context.hpp"
#include "cmd/kestrune/gtk_dialogs.hpp"
#include "internal/app/container.hpp"

namespace kestrune::shell {

// The file dialogs open over `window` from now on (a wait ends when `ctx`
// does), and the mouse's side buttons reach the page only as
// "navigation:mouse". Each reload reports the page ready again, which
// changes nothing. GTK main thread.
void AttachToReadyPage(app::Container& container, GtkDialogs& dialogs,
                       GtkWindow* window, const base::Context& ctx);

}  // namespace kestrune::shell
