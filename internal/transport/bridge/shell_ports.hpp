// What the bridge's window-facing code needs of the desktop shell: the
// window operations, and the extra request handler for page addresses the
// embedded files do not serve (instance covers).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::bridge {

// Window operations; each is safe to call from any thread and returns at
// once (the shell carries it out on its own thread).
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Restores the window from minimised, shows it and brings it to front.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Ends the application through the normal shut-down.
  virtual void Quit() = 0;
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string cache_control = "no-cache";
};

// Serves page addresses outside the embedded files. Called off the shell's
// main thread, possibly for several requests at once.
class AssetHandler {
 public:
  virtual ~AssetHandler() = default;
  // `path` is the address's path with its query ("/instance-covers/x?v=1");
  // nothing when the handler does not serve it (the page gets a 404).
  virtual std::optional<AssetResponse> Serve(std::string_view path) = 0;
};

}  // namespace kestrune::bridge
