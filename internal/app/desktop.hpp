// The desktop pieces of the composition root: what the launcher's window
// process wires around the container (the data-folder wait, the icon and
// the tray, the mouse's side buttons). Linked as kestrune_app_desktop, which
// exists only when the desktop stack is built.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "internal/app/container.hpp"
#include "internal/app/tray.hpp"
#include "internal/platform/singleinstance/singleinstance.hpp"

typedef struct _GtkWindow GtkWindow;

namespace kestrune::app::desktop {

// The single-instance lock `WaitForMovingLauncher` took, and its folder;
// no lock when the wait did not take it.
struct HeldLock {
  std::filesystem::path folder;
  std::unique_ptr<platform::singleinstance::InstanceLock> lock;
};

// After a data-folder move this process may be the launcher the move
// started; the one that moved quits half a second later and holds the
// single-instance lock (of `instance_id`) until then. Taking the lock before
// it has gone would only present its closing window, so this waits (at most
// 30 s) for the lock, which also tells that launcher gone whatever process
// now carries its recorded id (after a reboot, any). Only without a lock
// file is the id waited for.
HeldLock WaitForMovingLauncher(std::string_view instance_id);

// Sets the application icon as the windows' default and gives the container
// the system tray, whose host loads the icon from a file written into
// `icon_folder` (no file, and a tray without an icon, when it is empty).
// Call on the GTK main thread, with a display, before Startup.
void AttachTray(Container& container, const std::filesystem::path& icon_folder);

// The page has loaded (each reload reports again): hooks the mouse's side
// buttons on `window` once, reported to the page as "navigation:mouse"
// with -1 for back and +1 for forward. GTK main thread.
void PageReady(Container& container, GtkWindow* window);

// The tray over the ayatana indicator; `icon_png` is the file the tray host
// loads.
std::unique_ptr<Tray> NewSystemTray(std::filesystem::path icon_png);

}  // namespace kestrune::app::desktop
