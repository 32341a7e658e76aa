// What a shell (the desktop window, the browser-test host) needs of the
// application: its window hooks, the controllers to bind, the event
// publisher the page listens to and the extra request handler. The
// composition root's container implements it; a shell knows nothing else of
// the application.
#pragma once

#include "base/context.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/event_adapter.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace kestrune::bridge {

class Application {
 public:
  virtual ~Application() = default;

  // The bound controllers, in binding order. Read-only once the shell runs.
  virtual const Dispatcher& Controllers() const = 0;
  // The one event adapter; the shell attaches its web view to it.
  virtual EventAdapter& Events() = 0;
  // Serves page paths the embedded files do not (instance covers); may be
  // null.
  virtual AssetHandler* ExtraAssets() = 0;

  // The window exists and its page is about to load. `window` outlives the
  // container's use of it (until Shutdown returns). Called on the GTK main
  // thread, once; what it starts may go on after it returns.
  virtual void Startup(const base::Context& ctx, WindowControl& window) = 0;
  // Waits until what Startup began has ended; its failure when it ended
  // the start. The page's calls wait for it before they run. Any thread.
  virtual base::Status AwaitStartup() = 0;
  // The user asked to close the window: true keeps it open (the container
  // has hidden it). Called on the GTK main thread.
  virtual bool BeforeWindowClose(const base::Context& ctx) = 0;
  // An interrupt or termination signal arrived.
  virtual void SignalReceived() = 0;
  // The window has ended; takes everything down. Called once, on the main
  // thread after the run loop has stopped, even when Startup never ran.
  virtual void Shutdown(const base::Context& ctx) = 0;
};

}  // namespace kestrune::bridge
