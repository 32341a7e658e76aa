// The page's form of installed game versions and of the official catalog's
// entries. The verification time, and the catalog entry's file name,
// download address and checksum, stay in the backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "internal/transport/bridge/record.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::bridge {

struct GameVersionDto {
  std::string id;
  std::string name;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string installation_dir;
  std::string executable_path;
  std::string status;
  int64_t size_bytes = 0;
  base::Time installed_at{};
};

// `installStatus` is left out while the version is not being installed.
struct AvailableGameVersionDto {
  std::string id;
  std::string name;
  std::string channel;
  std::string platform;
  std::string architecture;
  int64_t download_size = 0;
  bool latest = false;
  bool installed = false;
  std::optional<std::string> install_status;
};

GameVersionDto ToVersionDto(const versions::GameVersion& version);
AvailableGameVersionDto ToAvailableVersionDto(
    const versions::AvailableGameVersion& version);

Json ToJson(const GameVersionDto& dto);
Json ToJson(const AvailableGameVersionDto& dto);

}  // namespace kestrune::bridge
