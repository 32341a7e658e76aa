// The settings feature: the settings service over its rows, and the
// data-folder move with its guards.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/settings/service.hpp"

namespace kestrune::app {

struct SettingServices {
  settings::Service* settings = nullptr;
  settings::DataRootService* data_root = nullptr;
};

// The settings service and the data-folder move; after the downloads, whose
// limit a saved setting changes, and the launching, whose coordinator
// checks a move.
void WireSettings(Core& core, Services& services);

}  // namespace kestrune::app
