// ModRows: the installed_mods and favorite_mods tables, and the instances as
// the mod services see them. Every method runs inside the database's locked
// section; the adapter keeps the database alive.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/repository.hpp"
#include "internal/mods/repository.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"

namespace kestrune::platform::sqlite {

class ModRows final : public mods::Repository,
                      public mods::FavoriteStore,
                      public instances::CloneModRepository {
 public:
  explicit ModRows(std::shared_ptr<Database> db)
      : db_(db), instances_(std::move(db)) {}

  base::Result<mods::InstanceRef> GetInstance(const base::Context& ctx,
                                              std::string_view id) override;
  base::Result<std::vector<mods::InstanceRef>> ListInstances(
      const base::Context& ctx) override;

  base::Result<std::vector<mods::InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) override;

  base::Result<std::map<std::string, mods::InstalledModCounts>>
  CountModsByInstance(const base::Context& ctx) override;

  base::Result<mods::InstalledMod> GetMod(const base::Context& ctx,
                                          std::string_view id) override;

  base::Status SaveMod(const base::Context& ctx,
                       const mods::InstalledMod& mod) override;

  base::Status DeleteMod(const base::Context& ctx,
                         std::string_view id) override;

  // One transaction for the batch, committed up to the first failure.
  base::Status ApplyModChanges(
      const base::Context& ctx,
      std::span<const mods::ModChange> changes) override;

  // In one transaction, the instance's rows become exactly `records`.
  base::Status ReplaceInstanceMods(
      const base::Context& ctx, std::string_view instance_id,
      const std::vector<mods::InstalledMod>& records);

  base::Result<std::vector<std::string>> ListFavoriteModIds(
      const base::Context& ctx) override;

  base::Status SetModFavorite(const base::Context& ctx, std::string_view mod_id,
                              bool favorite) override;

 private:
  std::shared_ptr<Database> db_;
  InstanceRows instances_;
};

}  // namespace kestrune::platform::sqlite
