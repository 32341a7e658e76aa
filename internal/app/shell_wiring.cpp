#include "internal/app/shell_wiring.hpp"

#include "internal/platform/nativefs/nativefs.hpp"

namespace kestrune::app {

void WireShell(Core& core, Services& services) {
  ShellServices shell;
  if (core.options.opener) {
    shell.opener = core.keep.Share(core.options.opener).get();
  } else {
    shell.opener = &core.keep.Make<platform::nativefs::Opener>();
  }
  if (core.options.dialogs) {
    shell.dialogs = core.keep.Share(core.options.dialogs).get();
  } else {
    shell.dialogs = &core.keep.Make<bridge::NoDialogs>();
  }
  services.Publish(shell);
}

}  // namespace kestrune::app
