// One entry of the game's public server list, as the servers screen shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::servers {

struct ServerMod {
  std::string name;
  std::string version;
  std::string url;

  friend bool operator==(const ServerMod&, const ServerMod&) = default;
};

struct PublicServer {
  std::string id;
  std::string url;
  std::string name;
  std::string address;  // the join address; empty when the server lists none
  std::string description;
  std::string full_description;
  std::string description_html;
  std::string image_url;
  std::string banner_url;
  std::string game_version;
  int64_t players = 0;
  int64_t max_players = 0;
  int64_t mod_count = 0;
  std::string location;
  std::vector<std::string> languages;
  std::string operator_name;
  std::string operator_url;
  bool modified = false;
  bool requires_whitelist = false;
  bool password_protected = false;
  bool joinable = false;
  std::vector<ServerMod> mods;

  friend bool operator==(const PublicServer&, const PublicServer&) = default;
};

}  // namespace kestrune::servers
