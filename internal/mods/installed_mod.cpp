/*
 * Maps stored update policies to the three known values, checks policies strictly, and turns a
 * record into the JSON its events carry.
 */
#include "internal/mods/installed_mod.hpp"

namespace kestrune::mods {

UpdatePolicy NormalizeUpdatePolicy(std::string_view policy) {
  // "ignore" is understood on reading only; IsUpdatePolicy refuses it, so callers cannot bring it
  // back.
  if (policy == "ignore" || policy == kUpdatePinned) {
    return UpdatePolicy(kUpdatePinned);
  }
  if (policy == kUpdateCompatibleOnly) return UpdatePolicy(policy);
  return UpdatePolicy(kUpdateAutomatic);
}

bool IsUpdatePolicy(std::string_view policy) {
  return policy == kUpdateAutomatic || policy == kUpdateCompatibleOnly ||
         policy == kUpdatePinned;
}

base::json::Json ToJson(const InstalledMod& mod) {
  return base::json::Json{
      {"ID", mod.id},
      {"InstanceID", mod.instance_id},
      {"Name", mod.name},
      {"Version", mod.version},
      {"FileName", mod.file_name},
      {"FilePath", mod.file_path},
      {"Enabled", mod.enabled},
      {"Managed", mod.managed},
      {"Source", mod.source},
      {"UpdatePolicy", mod.update_policy},
      {"SizeBytes", mod.size_bytes},
      {"InstalledAt", base::FormatRFC3339Nano(mod.installed_at)},
      {"UpdatedAt", base::FormatRFC3339Nano(mod.updated_at)},
  };
}

}  // namespace kestrune::mods
