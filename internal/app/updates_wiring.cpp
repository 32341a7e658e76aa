/*
 * Assembles the launcher's self-update from build settings and start options. ReleaseFeedFor
 * settles the feed first, and its hosts then go to both the HTTP client and the release source, so
 * the two agree on where releases may come from. The parts live in core.keep because the service
 * holds pointers to them.
 */
#include "internal/app/updates_wiring.hpp"

#include <unistd.h>

#include "base/url.hpp"
#include "internal/buildinfo/version.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/updater/installer.hpp"
#include "internal/platform/updater/signature.hpp"

#if !defined(KESTRUNE_RELEASE_API_URL) ||                                      \
    !defined(KESTRUNE_RELEASE_WEB_HOST) ||                                     \
    !defined(KESTRUNE_RELEASE_CONTENT_DOMAIN) ||                               \
    !defined(KESTRUNE_REPOSITORY) || !defined(KESTRUNE_UPDATE_PUBLIC_KEY_1) || \
    !defined(KESTRUNE_UPDATE_PUBLIC_KEY_2) ||                                  \
    !defined(KESTRUNE_PACKAGE_MANAGED)
#error "the release feed is a build setting (see CMakeLists.txt)"
#endif

namespace kestrune::app {

namespace updater = platform::updater;

// Starts from the build's feed and replaces the address and hosts if `release_url` is given; the
// repository stays the build's own.
ReleaseFeed ReleaseFeedFor(const std::string& release_url) {
  ReleaseFeed feed{
      .api_url = KESTRUNE_RELEASE_API_URL,
      .repository = KESTRUNE_REPOSITORY,
      .hosts = {.web_host = KESTRUNE_RELEASE_WEB_HOST,
                .content_domain = KESTRUNE_RELEASE_CONTENT_DOMAIN},
  };
  if (release_url.empty()) return feed;
  feed.api_url = release_url;
  if (base::Result<base::Url> url = base::ParseUrl(release_url)) {
    feed.hosts = {.web_host = url->Hostname(),
                  .content_domain = url->Hostname()};
  }
  return feed;
}

std::vector<std::string> BuildUpdatePublicKeys() {
  return {KESTRUNE_UPDATE_PUBLIC_KEY_1, KESTRUNE_UPDATE_PUBLIC_KEY_2};
}

bool BuildPackageManaged() {
  // Any text at all counts as managed, even "0" or "OFF"; only an empty setting means false.
  return !std::string_view(KESTRUNE_PACKAGE_MANAGED).empty();
}

// The self-update with its own client (the update redirect policy), its own
// download manager for one download at a time, the release feed, the
// signature check against the build's keys and the hand-over helper. Makes
// no network call: the feed is read on the first check.
void WireUpdates(Core& core, Services& services) {
  const ReleaseFeed feed = ReleaseFeedFor(core.options.release_url);
  velquist::vshttp::Client client =
      updater::NewHttpClient(feed.hosts, core.extra_ca_pem);
  auto& http = core.keep.Make<platform::downloader::HttpDownloader>(client);
  auto& downloads = core.keep.Make<platform::downloader::Manager>(http, 1);
  auto& source = core.keep.Make<updater::Source>(
      client,
      updater::SourceConfig{
          .endpoint = updater::ReleaseListUrl(feed.api_url, feed.repository),
          .repository = feed.repository,
          .hosts = feed.hosts,
      });
  // Keys from the options replace the build's keys and are not added to them, so a test feed is
  // checked against its own keys alone.
  const std::vector<std::string> keys = core.options.update_public_keys.empty()
                                            ? BuildUpdatePublicKeys()
                                            : core.options.update_public_keys;
  auto& verifier = core.keep.Make<updater::SignatureVerifier>(
      updater::NewSignatureVerifier(keys));
  auto& service = core.keep.Make<updates::Service>(updates::Service::Ports{
      .source = &source,
      .downloader = &downloads,
      .installer = &core.keep.Make<updater::Installer>(),
      .signature_verifier = &verifier,
      .mutation_gate = &core.gate,
      .data_root = core.data_root,
      .current_version = buildinfo::Version(),
      .package_managed = BuildPackageManaged(),
      .pid = ::getpid(),
  });
  // The download manager is published beside the service, and it is the same one the service
  // downloads with.
  services.Publish(
      UpdateServices{.updates = &service, .update_downloads = &downloads});
}

}  // namespace kestrune::app
