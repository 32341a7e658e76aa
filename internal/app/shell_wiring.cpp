// The shell's ports the controllers open things through.
#include "internal/app/wiring.hpp"

namespace kestrune::app {

void WireShell(Core& core, Services& services) {
  if (core.options.opener) {
    services.opener = core.keep.Share(core.options.opener).get();
  } else {
    services.opener = &core.keep.Make<DesktopOpener>();
  }
  if (core.options.dialogs) {
    services.dialogs = core.keep.Share(core.options.dialogs).get();
  } else {
    services.dialogs = &core.keep.Make<bridge::NoDialogs>();
  }
}

}  // namespace kestrune::app
