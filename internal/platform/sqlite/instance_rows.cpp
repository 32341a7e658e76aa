// The instances and game_versions tables.
#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"
#include "internal/platform/sqlite/store.hpp"

namespace kestrune::platform::sqlite {

namespace {

using instances::Instance;
using versions::GameVersion;

constexpr std::string_view kInstanceColumns =
    "id, name, description, game_version_id, game_client, "
    "default_account_id, directory, cover_path, status, launch_arguments, "
    "environment_variables, is_pinned, last_played_at, created_at, updated_at";

constexpr std::string_view kVersionColumns =
    "id, name, channel, platform, architecture, installation_dir, "
    "executable_path, status, installed_at, verified_at, size_bytes";

base::Error InstanceNotFound() {
  return errs::New(errs::kInstanceNotFound, "Instance not found");
}

base::Error VersionNotFound() {
  return errs::New(errs::kGameVersionNotFound, "Game version not found");
}

// The converter gets the path resolver bound to the store's data folder.
base::Result<Instance> ToInstance(const Row& row, const PathMapper& paths) {
  Instance out;
  out.id = row.Text(0);
  out.name = row.Text(1);
  out.description = row.Text(2);
  out.game_version_id = row.Text(3);
  std::optional<instances::GameClient> client =
      instances::ResolveGameClient(row.Text(4));
  if (!client) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Stored instance has an invalid game client"));
  }
  out.game_client = *client;
  out.default_account_id = row.OptionalText(5);
  out.directory = paths.ResolvePath(row.Text(6));
  if (auto cover = row.OptionalText(7))
    out.cover_path = paths.ResolvePath(*cover);
  out.status = row.Text(8);
  out.launch_arguments = DecodeList(row.Text(9));
  out.environment_variables = DecodeMap(row.Text(10));
  out.is_pinned = row.Bool(11);
  out.last_played_at = ParseOptionalTS(row.OptionalText(12));
  out.created_at = ParseTS(row.Text(13));
  out.updated_at = ParseTS(row.Text(14));
  return out;
}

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

bool TextContains(const base::Error& err, std::string_view needle) {
  return err.Text().find(needle) != std::string::npos;
}

}  // namespace

base::Result<std::vector<Instance>> SqliteStore::ListInstances(
    const base::Context& ctx) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM instances "
      "ORDER BY rtrim(COALESCE(last_played_at, created_at), 'Z') DESC",
      kInstanceColumns);
  return Locked(ctx, [&](Connection& conn) {
    return QueryList(conn, sql,
                     [&](const Row& row) { return ToInstance(row, paths_); });
  });
}

base::Result<Instance> SqliteStore::GetInstance(const base::Context& ctx,
                                                std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM instances WHERE id = ?", kInstanceColumns);
  return Locked(ctx, [&](Connection& conn) {
    return Required(
        QueryOne(
            conn, sql, [&](const Row& row) { return ToInstance(row, paths_); },
            id),
        InstanceNotFound());
  });
}

base::Status SqliteStore::SaveInstance(const base::Context& ctx,
                                       const Instance& instance) {
  std::optional<instances::GameClient> client =
      instances::ResolveGameClient(instance.game_client);
  if (!client) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Game client must be Vanilla or Optimum"));
  }
  std::optional<std::string> cover;
  if (instance.cover_path) cover = paths_.StoredPath(*instance.cover_path);
  // An existing instance keeps its pin state (only SetInstancePinned changes
  // it) and its creation time.
  static const std::string sql = fmt::format(
      "INSERT INTO instances ({}) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
      "description=excluded.description, "
      "game_version_id=excluded.game_version_id, "
      "game_client=excluded.game_client, "
      "default_account_id=excluded.default_account_id, "
      "directory=excluded.directory, cover_path=excluded.cover_path, "
      "status=excluded.status, launch_arguments=excluded.launch_arguments, "
      "environment_variables=excluded.environment_variables, "
      "is_pinned=instances.is_pinned, "
      "last_played_at=excluded.last_played_at, "
      "updated_at=excluded.updated_at",
      kInstanceColumns);
  auto saved = Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(sql, instance.id, instance.name, instance.description,
                         instance.game_version_id, *client,
                         instance.default_account_id,
                         paths_.StoredPath(instance.directory), cover,
                         instance.status, EncodeList(instance.launch_arguments),
                         EncodeMap(instance.environment_variables),
                         instance.is_pinned, TS(instance.last_played_at),
                         TS(instance.created_at), TS(instance.updated_at)));
  });
  if (!saved && TextContains(saved.error(),
                             "UNIQUE constraint failed: instances.directory")) {
    return base::Fail(
        errs::New(errs::kInstanceDirectoryConflict,
                  "The directory is already used by another instance"));
  }
  return saved;
}

base::Result<Instance> SqliteStore::SetInstancePinned(const base::Context& ctx,
                                                      std::string_view id,
                                                      bool pinned) {
  static const std::string sql =
      fmt::format("UPDATE instances SET is_pinned=? WHERE id=? RETURNING {}",
                  kInstanceColumns);
  return Locked(ctx, [&](Connection& conn) {
    return Required(
        QueryOne(
            conn, sql, [&](const Row& row) { return ToInstance(row, paths_); },
            pinned, id),
        InstanceNotFound());
  });
}

base::Status SqliteStore::DeleteInstance(const base::Context& ctx,
                                         std::string_view id) {
  return Locked(ctx, [&](Connection& conn) {
    return RequireChange(conn.Run("DELETE FROM instances WHERE id = ?", id),
                         InstanceNotFound());
  });
}

base::Result<bool> SqliteStore::IsDirectoryUsed(const base::Context& ctx,
                                                std::string_view directory,
                                                std::string_view except_id) {
  std::string stored = paths_.StoredPath(directory);
  return Locked(ctx, [&](Connection& conn) -> base::Result<bool> {
    KST_ASSIGN(
        auto count,
        QueryOne(
            conn, "SELECT COUNT(*) FROM instances WHERE directory=? AND id<>?",
            [](const Row& row) { return row.Int(0); }, stored, except_id));
    return count.value_or(0) > 0;
  });
}

base::Result<std::vector<GameVersion>> SqliteStore::ListVersions(
    const base::Context& ctx) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM game_versions ORDER BY rtrim(installed_at, 'Z') DESC",
      kVersionColumns);
  return Locked(ctx, [&](Connection& conn) {
    return QueryList(conn, sql,
                     [&](const Row& row) { return ToVersion(row, paths_); });
  });
}

base::Result<GameVersion> SqliteStore::GetVersion(const base::Context& ctx,
                                                  std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM game_versions WHERE id = ?", kVersionColumns);
  return Locked(ctx, [&](Connection& conn) {
    return Required(
        QueryOne(
            conn, sql, [&](const Row& row) { return ToVersion(row, paths_); },
            id),
        VersionNotFound());
  });
}

base::Status SqliteStore::SaveVersion(const base::Context& ctx,
                                      const GameVersion& version) {
  static const std::string sql = fmt::format(
      "INSERT INTO game_versions ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      kVersionColumns);
  auto saved = Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(
        sql, version.id, version.name, version.channel, version.platform,
        version.architecture, paths_.StoredPath(version.installation_dir),
        paths_.StoredPath(version.executable_path), version.status,
        TS(version.installed_at), TS(version.verified_at), version.size_bytes));
  });
  if (!saved && TextContains(saved.error(), "UNIQUE constraint failed")) {
    return base::Fail(errs::New(errs::kGameVersionAlreadyInstalled,
                                "This game version is already installed"));
  }
  return saved;
}

base::Status SqliteStore::UpdateVersion(const base::Context& ctx,
                                        const GameVersion& version) {
  return Locked(ctx, [&](Connection& conn) {
    return RequireChange(
        conn.Run("UPDATE game_versions SET name=?, channel=?, platform=?, "
                 "architecture=?, installation_dir=?, executable_path=?, "
                 "status=?, installed_at=?, verified_at=?, size_bytes=? "
                 "WHERE id=?",
                 version.name, version.channel, version.platform,
                 version.architecture,
                 paths_.StoredPath(version.installation_dir),
                 paths_.StoredPath(version.executable_path), version.status,
                 TS(version.installed_at), TS(version.verified_at),
                 version.size_bytes, version.id),
        VersionNotFound());
  });
}

base::Status SqliteStore::DeleteVersion(const base::Context& ctx,
                                        std::string_view id) {
  return Locked(ctx, [&](Connection& conn) {
    return RequireChange(conn.Run("DELETE FROM game_versions WHERE id = ?", id),
                         VersionNotFound());
  });
}

base::Result<std::optional<std::string>> SqliteStore::VersionReference(
    const base::Context& ctx, std::string_view version_id) {
  return Locked(ctx, [&](Connection& conn) {
    return QueryOne(
        conn,
        "SELECT name FROM instances WHERE game_version_id=? "
        "ORDER BY rtrim(created_at, 'Z') LIMIT 1",
        [](const Row& row) { return row.Text(0); }, version_id);
  });
}

}  // namespace kestrune::platform::sqlite
