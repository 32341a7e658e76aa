// The desktop pieces of the composition root: what the launcher's window
// process wires around the container (the single-instance claim with the
// data-folder wait, the icon and the tray, the mouse's side buttons). Linked as
// kestrune_app_desktop, which exists only when the desktop stack is built.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "internal/app/container.hpp"
#include "internal/app/tray.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace kestrune::platform::singleinstance {
class InstanceLock;
}

namespace kestrune::app::desktop {

// This process's claim to be the one running launcher. With a session bus,
// the GtkApplication's bus name keeps the launcher unique; a lock file in a
// private folder guards the case without one (and two launches that see
// different buses). Not thread-safe: the shell's main thread uses it.
class SingleInstance {
 public:
  // Claims the launcher `instance_id` names for this process. `app` is null
  // without a display, and then only the lock file counts.
  //
  // After a data-folder move this process may be the launcher the move
  // started; the one that moved quits half a second later and holds the
  // lock until then. Taking the lock before it has gone would only present
  // its closing window, so the claim first waits (at most 30 s) for the
  // lock, which also tells that launcher gone whatever process now carries
  // its recorded id (after a reboot, any). Only without a lock file is the
  // id waited for.
  //
  // A launcher already running is asked to present its window, and the
  // claim is not first. Holding the lock is made known to the data-folder
  // manager. Fails when neither the bus nor a lock file keeps a second
  // launcher out.
  static base::Result<SingleInstance> Claim(GtkApplication* app,
                                            std::string_view instance_id);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  // False when the running launcher was presented: this process then ends.
  bool first() const { return first_; }
  // The private folder of the lock; empty when none could be made.
  const std::filesystem::path& folder() const { return folder_; }

  // Starts answering later launches that reach this one through the lock's
  // folder: each calls `on_present` on the listener's thread. Nothing
  // without a lock file.
  void AnswerLaterLaunches(std::function<void()> on_present);

  // Gives the lock up (a launcher waiting for it may go on); the bus name
  // should be released before.
  void Release();

 private:
  SingleInstance();

  bool first_ = false;
  std::filesystem::path folder_;
  std::unique_ptr<platform::singleinstance::InstanceLock> lock_;
};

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
