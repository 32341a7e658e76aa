// The self-update feature's pieces of the composition root.
#pragma once

#include <string>
#include <vector>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "internal/platform/updater/release_source.hpp"
#include "internal/updates/service.hpp"
#include "internal/updates/updates.hpp"

namespace kestrune::app {

// The build's release feed: the API address, the repository ("owner/name")
// and the hosts its pages, assets and redirects may use.
struct ReleaseFeed {
  std::string api_url;
  std::string repository;
  platform::updater::ReleaseHosts hosts;
};

// The build's feed, or one at `release_url` (an origin) whose host serves
// as web host and content domain too.
ReleaseFeed ReleaseFeedFor(const std::string& release_url);

// The build's two trusted update keys, as given (empty ones included).
std::vector<std::string> BuildUpdatePublicKeys();

// Whether the system's package manager updates this build.
bool BuildPackageManaged();

struct UpdateServices {
  updates::Service* updates = nullptr;
  // The self-update's own download manager (one download at a time); shut
  // down by the container with the shared one.
  platform::downloader::Manager* update_downloads = nullptr;
};

// The launcher's self-update: the release feed, its own download manager,
// the signature check and the hand-over helper.
void WireUpdates(Core& core, Services& services);

}  // namespace kestrune::app
