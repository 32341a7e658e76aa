// What a caller of NewWithHome may change about the outside world: the base
// addresses of the outside services, one more trusted certificate and the
// Discord application. The
// launcher's window passes none of them (the build's settings hold); the
// browser-test host points them at local fakes.
#pragma once

#include <memory>
#include <string>

namespace kestrune::platform::credentials {
class KeyringBackend;
}

namespace kestrune::app {

// The launcher's Discord application, a build setting; empty when the
// build has none, and then presence never opens a socket.
std::string BuildDiscordAppId();

struct Options {
  // Each empty address means the build's own. Forms as the clients take
  // them: an origin or path without a trailing slash.
  std::string account_service_url;   // the game's account service
  std::string version_catalog_url;   // the official version catalog
  std::string version_download_url;  // where catalog downloads may come from
  std::string mod_database_url;      // the mod database API, ending in "/api"
  std::string server_list_url;       // the public server list
  std::string news_url;              // the official website's news feeds
  std::string release_url;           // the launcher's release feed
  // A PEM file of one more certificate to trust besides the system's;
  // empty: none.
  std::string extra_ca_file;
  // The keyring session secrets go to; null: the desktop's Secret Service.
  std::shared_ptr<platform::credentials::KeyringBackend> keyring;
  // The Discord application presence speaks for; empty: no presence.
  std::string discord_app_id = BuildDiscordAppId();
};

}  // namespace kestrune::app
