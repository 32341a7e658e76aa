// The tray of the desktop build: the ayatana indicator of platform/tray.
// Linked as kestrune_app_tray, which exists only when the desktop stack is
// built.
#pragma once

#include <filesystem>
#include <memory>

#include "internal/app/tray.hpp"

namespace kestrune::app {

// `icon_png` is the PNG file the tray host loads.
std::unique_ptr<Tray> NewSystemTray(std::filesystem::path icon_png);

}  // namespace kestrune::app
