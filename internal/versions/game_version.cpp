#include "internal/versions/game_version.hpp"

namespace kestrune::versions {

base::json::Json ToJson(const GameVersion& version) {
  base::json::Json out = base::json::Json::object();
  out["ID"] = version.id;
  out["Name"] = version.name;
  out["Channel"] = version.channel;
  out["Platform"] = version.platform;
  out["Architecture"] = version.architecture;
  out["InstallationDir"] = version.installation_dir;
  out["ExecutablePath"] = version.executable_path;
  out["Status"] = version.status;
  out["InstalledAt"] = base::FormatRFC3339Nano(version.installed_at);
  out["VerifiedAt"] = version.verified_at
                          ? base::json::Json(
                                base::FormatRFC3339Nano(*version.verified_at))
                          : base::json::Json(nullptr);
  out["SizeBytes"] = version.size_bytes;
  return out;
}

}  // namespace kestrune::versions
