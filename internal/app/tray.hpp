// The notification-area icon as the container starts and stops it. Desktop
// builds fill it with the system tray (system_tray.hpp); without one the
// launcher runs without an icon, and closing the window never hides it.
#pragma once

#include <functional>
#include <string_view>

namespace kestrune::app {

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon with an Open and a Quit item labelled in `language`.
  // Called once, on the shell's main thread.
  virtual void Run(std::string_view language, std::function<void()> on_open,
                   std::function<void()> on_quit) = 0;
  // Removes the icon; only the first call has an effect.
  virtual void Stop() = 0;
  // True while a tray host shows the icon.
  virtual bool HostConnected() = 0;
};

}  // namespace kestrune::app
