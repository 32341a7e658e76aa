// The mouse's back and forward side buttons on the launcher's window,
// turned into a direction: -1 for back, +1 for forward.
#pragma once

#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace kestrune::platform::mousenavigation {

using Callback = std::function<void(int direction)>;

// The direction of a GDK button number: 8 is back, 9 forward, else 0.
int DirectionFor(unsigned button);

// Calls `callback` on the GTK main thread whenever a side button is released
// over `window`. Side-button presses and releases go no further than the
// window: the widgets inside it (the web view and the page) never see them,
// so the callback is the click's only effect; other buttons pass on
// untouched. It takes GDK's event handler for the process (the launcher has
// one window) until the window is destroyed. Installs once per window:
// later calls for the same window (each page reload reports ready again)
// leave the first hook in place and return false.
bool Install(GtkWindow* window, Callback callback);

}  // namespace kestrune::platform::mousenavigation
