// Installed game versions and entries of the official version catalog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/text.hpp"

namespace kestrune::versions {

struct GameVersion {
  std::string id;
  std::string name;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string installation_dir;
  std::string executable_path;
  std::string status;
  base::Time installed_at{};
  std::optional<base::Time> verified_at;
  int64_t size_bytes = 0;
};

struct AvailableGameVersion {
  std::string id;
  std::string name;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string filename;
  std::string download_url;
  int64_t download_size = 0;
  std::string checksum;
  std::string checksum_algorithm;
  bool latest = false;
  bool installed = false;
  std::optional<std::string> install_status;
};

}  // namespace kestrune::versions
