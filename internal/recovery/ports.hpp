// What the recovery service needs of the world. The snapshot reader and the
// mod configuration are the snapshot service's; the instance reader is the
// store's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/instances/instance.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::recovery {

class SnapshotReader {
 public:
  virtual ~SnapshotReader();
  // Whether the snapshot exists for this instance and a restore can bring
  // back all its mods. Never fails.
  virtual bool IsRestorable(const base::Context& ctx,
                            std::string_view instance_id,
                            std::string_view snapshot_id) = 0;
  // Newest first.
  virtual base::Result<std::vector<snapshots::InstanceSnapshot>> List(
      const base::Context& ctx, std::string_view instance_id) = 0;
  virtual base::Result<snapshots::Manifest> ReadManifest(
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
  virtual base::Result<std::vector<snapshots::InstalledMod>> ListInstalledMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  virtual std::vector<snapshots::Mod> ModManifest(
      const base::Context& ctx,
      const std::vector<snapshots::InstalledMod>& mods) = 0;
};

class InstanceReader {
 public:
  virtual ~InstanceReader();
  // INSTANCE_NOT_FOUND "Instance not found" when there is none.
  virtual base::Result<instances::Instance> GetInstance(
      const base::Context& ctx, std::string_view id) = 0;
};

using Clock = std::function<base::Time()>;
// The SHA-256 digest of the bytes as 64 lower-case hexadecimal characters.
using Sha256Func = std::function<std::string(std::string_view bytes)>;

}  // namespace kestrune::recovery
