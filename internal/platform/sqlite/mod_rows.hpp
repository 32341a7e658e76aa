// ModRows: the installed_mods and favorite_mods tables. Every method runs
// inside the database's locked section; the adapter keeps the database alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/repository.hpp"
#include "internal/mods/repository.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::platform::sqlite {

class ModRows final : public mods::FavoriteStore,
                      public instances::CloneModRepository {
 public:
  explicit ModRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  base::Result<std::vector<mods::InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) override;

  base::Result<mods::InstalledMod> GetMod(const base::Context& ctx,
                                          std::string_view id);

  base::Status SaveMod(const base::Context& ctx,
                       const mods::InstalledMod& mod) override;

  base::Status DeleteMod(const base::Context& ctx, std::string_view id);

  base::Result<std::vector<std::string>> ListFavoriteModIds(
      const base::Context& ctx) override;

  base::Status SetModFavorite(const base::Context& ctx, std::string_view mod_id,
                              bool favorite) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
