// What a caller of NewWithHome may change about the outside world: the base
// addresses of the outside services, one more trusted certificate and the
// Discord application. The
// launcher's window passes none of them (the build's settings hold); the
// browser-test host points them at local fakes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::platform::credentials {
class KeyringBackend;
}
namespace kestrune::bridge {
class Dialogs;
}
namespace kestrune::desktop {
class Opener;
}

namespace kestrune::app {

// The launcher's Discord application, a build setting; empty when the
// build has none, and then presence never opens a socket.
std::string BuildDiscordAppId();

// The Optimum client's published installation guide, a build setting.
std::string BuildOptimumGuideUrl();

struct Options {
  // Each empty address means the build's own. Forms as the clients take
  // them: an origin or path without a trailing slash.
  // The game's account service.
  std::string account_service_url = {};
  // The official version catalog, and where its downloads may come from.
  std::string version_catalog_url = {};
  std::string version_download_url = {};
  // The mod database API, ending in "/api".
  std::string mod_database_url = {};
  // The public server list, the official website's news feeds and the
  // launcher's release feed.
  std::string server_list_url = {};
  std::string news_url = {};
  // The official website's host, where news articles lie (with a port for
  // a loopback fake); empty: the official one.
  std::string website_host = {};
  // The release feed's API origin; its host then also serves as the
  // release web host and content domain.
  std::string release_url = {};
  // The keys update signatures are checked against; empty: the build's.
  std::vector<std::string> update_public_keys = {};
  // A PEM file of one more certificate to trust besides the system's;
  // empty: none.
  std::string extra_ca_file = {};
  // The keyring session secrets go to; null: the desktop's Secret Service.
  std::shared_ptr<platform::credentials::KeyringBackend> keyring = {};
  // Where folders and outside addresses open; null: the desktop's handler.
  std::shared_ptr<desktop::Opener> opener = {};
  // The window's file dialogs; null: every dialog fails as unavailable.
  std::shared_ptr<bridge::Dialogs> dialogs = {};
  // The Discord application presence speaks for; empty: no presence.
  std::string discord_app_id = BuildDiscordAppId();
  // Opened by the settings page's "installation guide"; empty: nothing
  // opens and a warning is logged.
  std::string optimum_guide_url = BuildOptimumGuideUrl();
  // How long a launched game must run before its configuration counts as
  // last known good; shorter only in the browser-test host.
  std::chrono::nanoseconds startup_window = std::chrono::seconds(60);
};

}  // namespace kestrune::app
