// The shell's ports the controllers open things through.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/transport/bridge/dialogs.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::app {

struct ShellServices {
  // Where controllers open folders, outside addresses and file dialogs.
  desktop::Opener* opener = nullptr;
  bridge::Dialogs* dialogs = nullptr;
};

// The folder and address opener and the window's file dialogs, as the
// options give them, else the desktop's opener and dialogs that fail for
// want of a window.
void WireShell(Core& core, Services& services);

}  // namespace kestrune::app
