// The mod services' storage ports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/installed_mod.hpp"

namespace kestrune::mods {

// Installed mods and the instances they belong to.
class Repository {
 public:
  virtual ~Repository();
  virtual base::Result<InstanceRef> GetInstance(const base::Context& ctx,
                                                std::string_view id) = 0;
  virtual base::Result<std::vector<InstanceRef>> ListInstances(
      const base::Context& ctx) = 0;
  // Ordered by name, byte by byte.
  virtual base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // MOD_NOT_FOUND when there is no such mod.
  virtual base::Result<InstalledMod> GetMod(const base::Context& ctx,
                                            std::string_view id) = 0;
  // The mod keeps its first instance and installation time.
  virtual base::Status SaveMod(const base::Context& ctx,
                               const InstalledMod& mod) = 0;
  virtual base::Status DeleteMod(const base::Context& ctx,
                                 std::string_view id) = 0;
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
