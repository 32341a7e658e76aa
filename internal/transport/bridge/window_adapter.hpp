// The launcher window as the rest of the system sees it: whether closing it
// hides it to the tray or ends the application, and every request to quit.
#pragma once

#include <functional>
#include <mutex>

#include "base/context.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/settings/service.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace kestrune::bridge {

// Ends the application through the normal shut-down (the window adapter).
class AppQuitter {
 public:
  virtual ~AppQuitter() = default;
  virtual void Quit(const base::Context& ctx) = 0;
};

// Every method is safe to call from any thread: the shell's hooks, the
// tray's click handlers, the signal watcher and controller calls.
class WindowAdapter final : public settings::Quitter, public AppQuitter {
 public:
  // `can_hide` tells whether a hidden window could be brought back (a tray
  // host shows the icon); without it closing never hides the window.
  WindowAdapter(const settings::Reader& reader, std::function<bool()> can_hide);

  // The shell's window from its start until shut-down; null detaches it.
  // Until a window is attached, requests only change the flags.
  void Attach(WindowControl* window);

  // From now on a signal quits the application (ForceQuit).
  void MarkReady();
  // A signal: marks the quit, and quits once the window is ready. Before
  // that the launcher keeps starting, and the first close ends it instead
  // of hiding it.
  void ForceQuit();
  // Restores the window from minimised and shows it.
  void Show();
  // The tray's Quit item.
  void QuitFromTray();
  // Ends the application through the normal shut-down.
  void Quit(const base::Context& ctx) override;

  // The shell's before-close hook: true when the window was hidden to the
  // tray instead of closing (close-to-tray on, and not quitting).
  bool CloseRequested(const base::Context& ctx);

 private:
  const settings::Reader& reader_;
  std::function<bool()> can_hide_;

  // Guards the three fields below. It is held across window calls (they
  // only queue work for the shell), so that Attach with null returns only
  // once no call can reach the old window.
  std::mutex mu_;
  WindowControl* window_ = nullptr;
  bool quitting_ = false;  // once set, never cleared
  bool ready_ = false;
};

}  // namespace kestrune::bridge
