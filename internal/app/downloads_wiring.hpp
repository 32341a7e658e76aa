// The shared download manager over the HTTPS file downloader: game versions
// and mods download through it, and the settings change its limit.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/platform/downloader/manager.hpp"

namespace kestrune::app {

struct DownloadServices {
  // Shut down by the container after the lifecycle, before the database.
  platform::downloader::Manager* downloads = nullptr;
};

// The HTTPS file downloader and the shared download manager, limited by
// the DownloadsParallel setting read at start (at least 1).
void WireDownloads(Core& core, Services& services);

}  // namespace kestrune::app
