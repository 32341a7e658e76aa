// The favorite_servers table.
#include "internal/platform/sqlite/server_rows.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using servers::FavoriteServer;

constexpr std::string_view kServerColumns =
    "id, name, address, instance_id, created_at, updated_at";

base::Error ServerNotFound() {
  return errs::New(errs::kServerNotFound, "Favorite server not found");
}

FavoriteServer ToServer(const Row& row) {
  FavoriteServer out;
  out.id = row.Text(0);
  out.name = row.Text(1);
  out.address = row.Text(2);
  out.instance_id = row.OptionalText(3);
  out.created_at = ParseTS(row.Text(4));
  out.updated_at = ParseTS(row.Text(5));
  return out;
}

}  // namespace

base::Result<std::vector<FavoriteServer>> ServerRows::ListFavoriteServers(
    const base::Context& ctx) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM favorite_servers ORDER BY rtrim(updated_at, 'Z') DESC",
      kServerColumns);
  return db_->Locked(
      ctx, [&](Connection& conn) { return QueryList(conn, sql, ToServer); });
}

base::Result<FavoriteServer> ServerRows::GetFavoriteServer(
    const base::Context& ctx, std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM favorite_servers WHERE id=?", kServerColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Required(QueryOne(conn, sql, ToServer, id), ServerNotFound());
  });
}

base::Status ServerRows::SaveFavoriteServer(const base::Context& ctx,
                                            const FavoriteServer& server) {
  static const std::string sql = fmt::format(
      "INSERT INTO favorite_servers ({}) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
      "address=excluded.address, instance_id=excluded.instance_id, "
      "updated_at=excluded.updated_at",
      kServerColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(sql, server.id, server.name, server.address,
                         server.instance_id, TS(server.created_at),
                         TS(server.updated_at)));
  });
}

base::Status ServerRows::DeleteFavoriteServer(const base::Context& ctx,
                                              std::string_view id) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return RequireChange(
        conn.Run("DELETE FROM favorite_servers WHERE id=?", id),
        ServerNotFound());
  });
}

}  // namespace kestrune::platform::sqlite
