// The mod services' storage ports.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/installed_mod.hpp"

namespace kestrune::mods {

// One write of a batch: the record saved, or (with `remove`) the row of its
// id deleted.
struct ModChange {
  InstalledMod mod;
  bool remove = false;
};

// Installed mods and the instances they belong to.
class Repository {
 public:
  virtual ~Repository();
  // INSTANCE_NOT_FOUND when there is no such instance.
  virtual base::Result<InstanceRef> GetInstance(const base::Context& ctx,
                                                std::string_view id) = 0;
  // The most recently played first; never played ones by creation, newest
  // first.
  virtual base::Result<std::vector<InstanceRef>> ListInstances(
      const base::Context& ctx) = 0;
  // Ordered by name, byte by byte.
  virtual base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // Per instance id, for every instance with a mod record.
  virtual base::Result<std::map<std::string, InstalledModCounts>>
  CountModsByInstance(const base::Context& ctx) = 0;
  // MOD_NOT_FOUND when there is no such mod.
  virtual base::Result<InstalledMod> GetMod(const base::Context& ctx,
                                            std::string_view id) = 0;
  // The mod keeps its first instance and installation time.
  virtual base::Status SaveMod(const base::Context& ctx,
                               const InstalledMod& mod) = 0;
  // MOD_NOT_FOUND when no row was deleted.
  virtual base::Status DeleteMod(const base::Context& ctx,
                                 std::string_view id) = 0;
  // Applies the changes in order, as SaveMod and DeleteMod would, in one
  // transaction; the first failure stops the batch, and the changes before
  // it are kept.
  virtual base::Status ApplyModChanges(const base::Context& ctx,
                                       std::span<const ModChange> changes) = 0;
};

// Favourite mods of the catalog, by mod database identifier.
class FavoriteStore {
 public:
  virtual ~FavoriteStore();
  virtual base::Result<std::vector<std::string>> ListFavoriteModIds(
      const base::Context& ctx) = 0;
  // Setting an existing favourite or clearing a missing one is no failure.
  virtual base::Status SetModFavorite(const base::Context& ctx,
                                      std::string_view mod_id,
                                      bool favorite) = 0;
};

}  // namespace kestrune::mods
