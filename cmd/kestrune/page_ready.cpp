/*
 * Passes a loaded window to the dialogs, then the container.
 */
#include "cmd/kestrune/page_ready.hpp"

#include "internal/app/desktop.hpp"

namespace kestrune::shell {

void AttachToReadyPage(app::Container& container, GtkDialogs& dialogs,
                       GtkWindow* window, const base::Context& ctx) {
  // Goes first, so the dialogs have their window before PageReady runs.
  dialogs.Attach(window, ctx);
  app::desktop::PageReady(container, window);
}

}  // namespace kestrune::shell
