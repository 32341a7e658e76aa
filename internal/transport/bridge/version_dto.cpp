/*
 * Converts installed game versions and catalog entries for the page in two steps: backend record
 * to plain struct, then struct to JSON. A field reaches the page only if both steps name it, so
 * leaving one out of either keeps it from the page. The functions only read their arguments and
 * share no state.
 */
#include "internal/transport/bridge/version_dto.hpp"

namespace kestrune::bridge {

GameVersionDto ToVersionDto(const versions::GameVersion& version) {
  return GameVersionDto{
      .id = version.id,
      .name = version.name,
      .channel = version.channel,
      .platform = version.platform,
      .architecture = version.architecture,
      .installation_dir = version.installation_dir,
      .executable_path = version.executable_path,
      .status = version.status,
      .size_bytes = version.size_bytes,
      .installed_at = version.installed_at,
  };
}

// The size here is that of the download and has its own key, "downloadSize"; an installed version
// reports "sizeBytes" instead.
AvailableGameVersionDto ToAvailableVersionDto(
    const versions::AvailableGameVersion& version) {
  return AvailableGameVersionDto{
      .id = version.id,
      .name = version.name,
      .channel = version.channel,
      .platform = version.platform,
      .architecture = version.architecture,
      .download_size = version.download_size,
      .latest = version.latest,
      .installed = version.installed,
      .install_status = version.install_status,
  };
}

// These key names are what the page reads, so changing one needs a matching change there; the
// struct's member names can change freely.
Json ToJson(const GameVersionDto& dto) {
  return Record()
      .Set("id", dto.id)
      .Set("name", dto.name)
      .Set("channel", dto.channel)
      .Set("platform", dto.platform)
      .Set("architecture", dto.architecture)
      .Set("installationDir", dto.installation_dir)
      .Set("executablePath", dto.executable_path)
      .Set("status", dto.status)
      .Set("sizeBytes", dto.size_bytes)
      .Set("installedAt", dto.installed_at)
      .Build();
}

// The two flags are written even when false; the install status is the only key that can be
// absent.
Json ToJson(const AvailableGameVersionDto& dto) {
  return Record()
      .Set("id", dto.id)
      .Set("name", dto.name)
      .Set("channel", dto.channel)
      .Set("platform", dto.platform)
      .Set("architecture", dto.architecture)
      .Set("downloadSize", dto.download_size)
      .Set("latest", dto.latest)
      .Set("installed", dto.installed)
      .SetOptional("installStatus", dto.install_status)
      .Build();
}

}  // namespace kestrune::bridge
