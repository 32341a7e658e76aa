// The installed_mods and favorite_mods tables.
#include "internal/platform/sqlite/mod_rows.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using mods::InstalledMod;

constexpr std::string_view kModColumns =
    "id, instance_id, name, version, file_name, file_path, enabled, managed, "
    "source, update_policy, size_bytes, installed_at, updated_at";

base::Error ModNotFound() {
  return errs::New(errs::kModNotFound, "Mod not found");
}

// Older versions wrote "ignore" for what is now "pinned"; anything unknown
// falls back to automatic updates.
mods::UpdatePolicy StoredPolicy(std::string_view policy) {
  if (policy == "ignore" || policy == mods::kUpdatePinned) {
    return mods::UpdatePolicy(mods::kUpdatePinned);
  }
  if (policy == mods::kUpdateCompatibleOnly) {
    return mods::UpdatePolicy(mods::kUpdateCompatibleOnly);
  }
  return mods::UpdatePolicy(mods::kUpdateAutomatic);
}

InstalledMod ToMod(const Row& row, const PathMapper& paths) {
  InstalledMod out;
  out.id = row.Text(0);
  out.instance_id = row.Text(1);
  out.name = row.Text(2);
  out.version = row.Text(3);
  out.file_name = row.Text(4);
  out.file_path = paths.ResolvePath(row.Text(5));
  out.enabled = row.Bool(6);
  out.managed = row.Bool(7);
  out.source = row.Text(8);
  out.update_policy = StoredPolicy(row.Text(9));
  out.size_bytes = row.Int(10);
  out.installed_at = ParseTS(row.Text(11));
  out.updated_at = ParseTS(row.Text(12));
  return out;
}

}  // namespace

base::Result<std::vector<InstalledMod>> ModRows::ListMods(
    const base::Context& ctx, std::string_view instance_id) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM installed_mods WHERE instance_id=? ORDER BY name",
      kModColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return QueryList(
        conn, sql, [&](const Row& row) { return ToMod(row, db_->Paths()); },
        instance_id);
  });
}

base::Result<InstalledMod> ModRows::GetMod(const base::Context& ctx,
                                           std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM installed_mods WHERE id=?", kModColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Required(
        QueryOne(
            conn, sql, [&](const Row& row) { return ToMod(row, db_->Paths()); },
            id),
        ModNotFound());
  });
}

base::Status ModRows::SaveMod(const base::Context& ctx,
                              const InstalledMod& mod) {
  // instance_id and installed_at keep their first values: a mod row never
  // moves to another instance.
  static const std::string sql = fmt::format(
      "INSERT INTO installed_mods ({}) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
      "version=excluded.version, file_name=excluded.file_name, "
      "file_path=excluded.file_path, enabled=excluded.enabled, "
      "managed=excluded.managed, source=excluded.source, "
      "update_policy=excluded.update_policy, size_bytes=excluded.size_bytes, "
      "updated_at=excluded.updated_at",
      kModColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(sql, mod.id, mod.instance_id, mod.name, mod.version,
                         mod.file_name, db_->Paths().StoredPath(mod.file_path),
                         mod.enabled, mod.managed, mod.source,
                         StoredPolicy(mod.update_policy), mod.size_bytes,
                         TS(mod.installed_at), TS(mod.updated_at)));
  });
}

base::Status ModRows::DeleteMod(const base::Context& ctx, std::string_view id) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return RequireChange(conn.Run("DELETE FROM installed_mods WHERE id=?", id),
                         ModNotFound());
  });
}

base::Result<std::vector<std::string>> ModRows::ListFavoriteModIds(
    const base::Context& ctx) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return QueryList(conn, "SELECT mod_id FROM favorite_mods ORDER BY mod_id",
                     [](const Row& row) { return row.Text(0); });
  });
}

base::Status ModRows::SetModFavorite(const base::Context& ctx,
                                     std::string_view mod_id, bool favorite) {
  return db_->Locked(ctx, [&](Connection& conn) {
    if (favorite) {
      return Done(conn.Run(
          "INSERT INTO favorite_mods(mod_id) VALUES (?) ON CONFLICT DO NOTHING",
          mod_id));
    }
    return Done(conn.Run("DELETE FROM favorite_mods WHERE mod_id=?", mod_id));
  });
}

}  // namespace kestrune::platform::sqlite
