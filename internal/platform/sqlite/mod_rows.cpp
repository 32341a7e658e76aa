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

mods::InstanceRef ToRef(const instances::Instance& instance) {
  return mods::InstanceRef{instance.id, instance.name, instance.directory,
                           instance.game_version_id};
}

// instance_id and installed_at keep their first values: a mod row never
// moves to another instance.
const std::string& SaveSql() {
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
  return sql;
}

base::Status SaveRow(Connection& conn, const PathMapper& paths,
                     const InstalledMod& mod) {
  return Done(conn.Run(
      SaveSql(), mod.id, mod.instance_id, mod.name, mod.version, mod.file_name,
      paths.StoredPath(mod.file_path), mod.enabled, mod.managed, mod.source,
      mods::NormalizeUpdatePolicy(mod.update_policy), mod.size_bytes,
      TS(mod.installed_at), TS(mod.updated_at)));
}

base::Status DeleteRow(Connection& conn, std::string_view id) {
  return RequireChange(conn.Run("DELETE FROM installed_mods WHERE id=?", id),
                       ModNotFound());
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
  out.update_policy = mods::NormalizeUpdatePolicy(row.Text(9));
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

base::Result<std::map<std::string, mods::InstalledModCounts>>
ModRows::CountModsByInstance(const base::Context& ctx) {
  using Counts = std::map<std::string, mods::InstalledModCounts>;
  return db_->Locked(ctx, [&](Connection& conn) -> base::Result<Counts> {
    KST_ASSIGN(Statement stmt,
               conn.Prepare("SELECT instance_id, COUNT(*), "
                            "COALESCE(SUM(enabled = 1), 0) FROM installed_mods "
                            "GROUP BY instance_id"));
    Counts out;
    while (true) {
      KST_ASSIGN(bool row, stmt.Step());
      if (!row) break;
      const Row current = stmt.CurrentRow();
      out.emplace(current.Text(0), mods::InstalledModCounts{
                                       .total = current.Int(1),
                                       .enabled = current.Int(2),
                                   });
    }
    return out;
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
  return db_->Locked(
      ctx, [&](Connection& conn) { return SaveRow(conn, db_->Paths(), mod); });
}

base::Status ModRows::ReplaceInstanceMods(
    const base::Context& ctx, std::string_view instance_id,
    const std::vector<InstalledMod>& records) {
  return db_->Locked(ctx, [&](Connection& conn) -> base::Status {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    KST_TRY(Done(conn.Run("DELETE FROM installed_mods WHERE instance_id=?",
                          instance_id)));
    for (const InstalledMod& mod : records) {
      if (mod.instance_id != instance_id) {
        return base::Fail("mod record belongs to another instance");
      }
      KST_TRY(SaveRow(conn, db_->Paths(), mod));
    }
    return tx.Commit();
  });
}

base::Status ModRows::DeleteMod(const base::Context& ctx, std::string_view id) {
  return db_->Locked(ctx,
                     [&](Connection& conn) { return DeleteRow(conn, id); });
}

base::Status ModRows::ApplyModChanges(
    const base::Context& ctx, std::span<const mods::ModChange> changes) {
  if (changes.empty()) return base::Ok();
  return db_->Locked(ctx, [&](Connection& conn) -> base::Status {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    base::Status applied = base::Ok();
    for (const mods::ModChange& change : changes) {
      applied = change.remove ? DeleteRow(conn, change.mod.id)
                              : SaveRow(conn, db_->Paths(), change.mod);
      if (!applied) break;
    }
    // What was written before a failure stays written.
    KST_TRY(tx.Commit());
    return applied;
  });
}

base::Result<mods::InstanceRef> ModRows::GetInstance(const base::Context& ctx,
                                                     std::string_view id) {
  KST_ASSIGN(instances::Instance instance, instances_.GetInstance(ctx, id));
  return ToRef(instance);
}

base::Result<std::vector<mods::InstanceRef>> ModRows::ListInstances(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<instances::Instance> listed,
             instances_.ListInstances(ctx));
  std::vector<mods::InstanceRef> out;
  out.reserve(listed.size());
  for (const instances::Instance& instance : listed) {
    out.push_back(ToRef(instance));
  }
  return out;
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
