// The notification-area icon with an Open and a Quit item, as an ayatana
// app indicator (StatusNotifierItem). Without a tray host it stays silent:
// its absence is logged, never fatal.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune::platform::tray {

struct Labels {
  std::string open;
  std::string quit;
};

struct Config {
  Labels labels;
  std::function<void()> on_open;  // may be empty
  std::function<void()> on_quit;  // may be empty
  // A PNG of the application icon; the tray host loads it by file name.
  std::filesystem::path icon_png;
};

// The row for `language` exactly; the English one when there is none.
Labels LabelsFor(std::string_view language);

// Starts the tray on the GTK main thread (GTK must be initialised). Only the
// first call in the life of the process has an effect; returns at once.
void Run(Config config);

// Removes the icon; only the first call has an effect.
void Stop();

// True while a tray host shows the icon: only then may closing the window
// hide it instead of ending the application.
bool HostConnected();

}  // namespace kestrune::platform::tray
