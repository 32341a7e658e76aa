// Handing work to the GTK main loop from any thread.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace kestrune::shell {

// Queued to the default main context; never run on the calling thread, so
// the caller may hold what the function then takes.
inline void QueueOnMain(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kestrune::shell
