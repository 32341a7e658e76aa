/*
 * Builds an HTTPS client that also accepts the core's extra CA certificates, puts it in a
 * downloader the core keeps, and publishes the shared manager that works through that one
 * downloader.
 */
#include "internal/app/downloads_wiring.hpp"

#include "internal/platform/downloader/http_downloader.hpp"

namespace kestrune::app {

void WireDownloads(Core& core, Services& services) {
  velquist::vshttp::ClientOptions options =
      platform::downloader::DownloadClientOptions();
  options.extra_ca_pem = core.extra_ca_pem;
  auto& http = core.keep.Make<platform::downloader::HttpDownloader>(
      velquist::vshttp::Client(std::move(options)));
  services.Publish(DownloadServices{
      .downloads = &core.keep.Make<platform::downloader::Manager>(
          http, core.settings.downloads_parallel),
  });
}

}  // namespace kestrune::app
