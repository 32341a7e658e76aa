// The game_versions table.
#include "internal/platform/sqlite/version_rows.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using versions::GameVersion;

// The order here is a contract: ToVersion reads these columns by index 0 to 10, and SaveVersion
// binds its eleven values in the same order. A column added or moved here must be changed in both,
// and in the UPDATE text, which spells out its own list.
constexpr std::string_view kVersionColumns =
    "id, name, channel, platform, architecture, installation_dir, "
    "executable_path, status, installed_at, verified_at, size_bytes";

base::Error VersionNotFound() {
  return errs::New(errs::kGameVersionNotFound, "Game version not found");
}

// Paths pass through ResolvePath here, the counterpart of StoredPath in the writing methods, so
// callers see full paths even where the row holds a relative one. Only verified_at is read as a
// value that may be absent.
GameVersion ToVersion(const Row& row, const PathMapper& paths) {
  GameVersion out;
  out.id = row.Text(0);
  out.name = row.Text(1);
  out.channel = row.Text(2);
  out.platform = row.Text(3);
  out.architecture = row.Text(4);
  out.installation_dir = paths.ResolvePath(row.Text(5));
  out.executable_path = paths.ResolvePath(row.Text(6));
  out.status = row.Text(7);
  out.installed_at = ParseTS(row.Text(8));
  out.verified_at = ParseOptionalTS(row.OptionalText(9));
  out.size_bytes = row.Int(10);
  return out;
}

}  // namespace

base::Result<std::vector<GameVersion>> VersionRows::ListVersions(
    const base::Context& ctx) {
  // Newest first. The timestamps are compared as text, so the trailing Z has to go: with it,
  // 10:00:00Z would sort after 10:00:00.5Z, because 'Z' is greater than '.'. Trimmed, the whole
  // second is a prefix of the later time and sorts before it.
  static const std::string sql = fmt::format(
      "SELECT {} FROM game_versions ORDER BY rtrim(installed_at, 'Z') DESC",
      kVersionColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return QueryList(conn, sql, [&](const Row& row) {
      return ToVersion(row, db_->Paths());
    });
  });
}

base::Result<GameVersion> VersionRows::GetVersion(const base::Context& ctx,
                                                  std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM game_versions WHERE id = ?", kVersionColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    // QueryOne may find no row; Required is given VersionNotFound for that case, so the caller
    // gets an error instead of an empty optional.
    return Required(
        QueryOne(
            conn, sql,
            [&](const Row& row) { return ToVersion(row, db_->Paths()); }, id),
        VersionNotFound());
  });
}

base::Status VersionRows::SaveVersion(const base::Context& ctx,
                                      const GameVersion& version) {
  static const std::string sql = fmt::format(
      "INSERT INTO game_versions ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      kVersionColumns);
  auto saved = db_->Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(
        sql, version.id, version.name, version.channel, version.platform,
        version.architecture, db_->Paths().StoredPath(version.installation_dir),
        db_->Paths().StoredPath(version.executable_path), version.status,
        TS(version.installed_at), TS(version.verified_at), version.size_bytes));
  });
  // Only a uniqueness violation is translated into a domain error. Other failures, such as a busy
  // or broken database, go back to the caller unchanged.
  if (!saved && IsUniqueViolation(saved.error())) {
    return base::Fail(errs::New(errs::kGameVersionAlreadyInstalled,
                                "This game version is already installed"));
  }
  return saved;
}

base::Status VersionRows::UpdateVersion(const base::Context& ctx,
                                        const GameVersion& version) {
  return db_->Locked(ctx, [&](Connection& conn) {
    // The id is bound last because its placeholder stands in the WHERE clause. SQLite counts a
    // matched row as changed even if its new values equal the old ones, so saving identical data
    // is not reported as not found.
    return RequireChange(
        conn.Run("UPDATE game_versions SET name=?, channel=?, platform=?, "
                 "architecture=?, installation_dir=?, executable_path=?, "
                 "status=?, installed_at=?, verified_at=?, size_bytes=? "
                 "WHERE id=?",
                 version.name, version.channel, version.platform,
                 version.architecture,
                 db_->Paths().StoredPath(version.installation_dir),
                 db_->Paths().StoredPath(version.executable_path),
                 version.status, TS(version.installed_at),
                 TS(version.verified_at), version.size_bytes, version.id),
        VersionNotFound());
  });
}

base::Status VersionRows::DeleteVersion(const base::Context& ctx,
                                        std::string_view id) {
  // A version that an instance still refers to is not removed: the foreign key error is returned
  // as it came, distinct from the not-found error for an unknown id.
  return db_->Locked(ctx, [&](Connection& conn) {
    return RequireChange(conn.Run("DELETE FROM game_versions WHERE id = ?", id),
                         VersionNotFound());
  });
}

// Gives the name of the earliest created instance that uses the version, or nullopt when none
// does. The Z is trimmed for the same reason as in ListVersions.
base::Result<std::optional<std::string>> VersionRows::VersionReference(
    const base::Context& ctx, std::string_view version_id) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return QueryOne(
        conn,
        "SELECT name FROM instances WHERE game_version_id=? "
        "ORDER BY rtrim(created_at, 'Z') LIMIT 1",
        [](const Row& row) { return row.Text(0); }, version_id);
  });
}

}  // namespace kestrune::platform::sqlite
