// The narrow views of the snapshot service that the recovery service reads:
// which snapshots an instance has, and the mod configuration a snapshot or
// a launch would record. `Service` implements both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::snapshots {

class SnapshotReader {
 public:
  virtual ~SnapshotReader();
  // Whether the snapshot exists for this instance and a restore can bring
  // back all its mods. Never fails.
  virtual bool IsRestorable(const base::Context& ctx,
                            std::string_view instance_id,
                            std::string_view snapshot_id) = 0;
  // INSTANCE_NOT_FOUND for an unknown instance; newest first.
  virtual base::Result<std::vector<InstanceSnapshot>> List(
      const base::Context& ctx, std::string_view instance_id) = 0;
  virtual base::Result<Manifest> ReadManifest(
      const base::Context& ctx, std::string_view instance_id,
      std::string_view snapshot_id) = 0;
};

class ModConfiguration {
 public:
  virtual ~ModConfiguration();
  // The installed version's name, or the id itself.
  virtual std::string GameVersionName(const base::Context& ctx,
                                      std::string_view version_id) = 0;
  // The records brought in step with the instance's mod folders.
  virtual base::Result<std::vector<InstalledMod>> ListInstalledMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  virtual std::vector<Mod> ModManifest(
      const base::Context& ctx, const std::vector<InstalledMod>& mods) = 0;
};

}  // namespace kestrune::snapshots
