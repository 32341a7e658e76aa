// The shared download manager over the HTTPS file downloader: game versions
// and mods download through it, and the settings change its limit.
#include "internal/app/wiring.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/downloader/manager.hpp"

namespace kestrune::app {

void WireDownloads(Core& core, Services& services) {
  velquist::vshttp::ClientOptions options =
      platform::downloader::DownloadClientOptions();
  options.extra_ca_pem = core.extra_ca_pem;
  auto& http = core.keep.Make<platform::downloader::HttpDownloader>(
      velquist::vshttp::Client(std::move(options)));
  // Shut down by the container after the lifecycle, before the database.
  services.downloads = &core.keep.Make<platform::downloader::Manager>(
      http, core.settings.downloads_parallel);
}

}  // namespace kestrune::app
