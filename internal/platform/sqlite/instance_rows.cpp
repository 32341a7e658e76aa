// The instances table.
#include "internal/platform/sqlite/instance_rows.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using instances::Instance;

// The order is a contract: ToInstance reads these columns by position, from 0 for id to 14 for
// updated_at, and SaveInstance binds its fifteen values in the same order. A new column has to be
// added to this list, to both of those places, to the placeholders and to the update list of the
// upsert.
constexpr std::string_view kInstanceColumns =
    "id, name, description, game_version_id, game_client, "
    "default_account_id, directory, cover_path, status, launch_arguments, "
    "environment_variables, is_pinned, last_played_at, created_at, updated_at";

// Reading, pinning and deleting share this error, so a caller can test for one code whichever call
// missed the row.
base::Error InstanceNotFound() {
  return errs::New(errs::kInstanceNotFound, "Instance not found");
}

// The converter gets the path resolver bound to the store's data folder.
base::Result<Instance> ToInstance(const Row& row, const PathMapper& paths) {
  Instance out;
  out.id = row.Text(0);
  out.name = row.Text(1);
  out.description = row.Text(2);
  out.game_version_id = row.Text(3);
  // The stored text goes through the same resolver as a saved one, so a row with an empty client
  // reads as "vanilla". A text the resolver does not know fails the conversion, and one such row
  // makes the whole ListInstances call fail.
  std::optional<instances::GameClient> client =
      instances::ResolveGameClient(row.Text(4));
  if (!client) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Stored instance has an invalid game client"));
  }
  out.game_client = *client;
  out.default_account_id = row.OptionalText(5);
  // Paths are stored relative to the data folder: 'instances/a' comes back as the data folder
  // followed by "/instances/a".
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

}  // namespace

base::Result<std::vector<Instance>> InstanceRows::ListInstances(
    const base::Context& ctx) {
  // An instance that was never played sorts by its creation time. The trailing Z is trimmed
  // because fractions vary in length: '.' sorts before 'Z', so "06.5Z" would otherwise count as
  // earlier than "06Z". The instances_by_activity index is built on this same expression, so
  // change both together.
  static const std::string sql = fmt::format(
      "SELECT {} FROM instances "
      "ORDER BY rtrim(COALESCE(last_played_at, created_at), 'Z') DESC",
      kInstanceColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return QueryList(conn, sql, [&](const Row& row) {
      return ToInstance(row, db_->Paths());
    });
  });
}

base::Result<Instance> InstanceRows::GetInstance(const base::Context& ctx,
                                                 std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM instances WHERE id = ?", kInstanceColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    // An id without a row is not a database error; Required turns the empty result into
    // InstanceNotFound.
    return Required(
        QueryOne(
            conn, sql,
            [&](const Row& row) { return ToInstance(row, db_->Paths()); }, id),
        InstanceNotFound());
  });
}

base::Status InstanceRows::SaveInstance(const base::Context& ctx,
                                        const Instance& instance) {
  // The client is resolved before the database is touched, and the resolved form is what gets
  // stored: an empty client is written as 'vanilla'.
  std::optional<instances::GameClient> client =
      instances::ResolveGameClient(instance.game_client);
  if (!client) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Game client must be Vanilla or Optimum"));
  }
  std::optional<std::string> cover;
  if (instance.cover_path)
    cover = db_->Paths().StoredPath(*instance.cover_path);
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
  auto saved = db_->Locked(ctx, [&](Connection& conn) {
    // The values follow kInstanceColumns. The pin state and creation time are bound for the insert
    // case; when the id exists, the update list leaves both as they are.
    return Done(conn.Run(sql, instance.id, instance.name, instance.description,
                         instance.game_version_id, *client,
                         instance.default_account_id,
                         db_->Paths().StoredPath(instance.directory), cover,
                         instance.status, EncodeList(instance.launch_arguments),
                         EncodeMap(instance.environment_variables),
                         instance.is_pinned, TS(instance.last_played_at),
                         TS(instance.created_at), TS(instance.updated_at)));
  });
  // The id is an upsert key: only the directory can collide.
  if (!saved && IsUniqueViolation(saved.error())) {
    // A new id with the directory of another instance gets past ON CONFLICT(id) and hits the
    // UNIQUE rule on directory, which is the case reported here.
    return base::Fail(
        errs::New(errs::kInstanceDirectoryConflict,
                  "The directory is already used by another instance"));
  }
  // Other failures, such as a foreign key to a missing version or account, reach the caller as the
  // database reported them.
  return saved;
}

base::Status InstanceRows::SaveInstanceRunState(
    const base::Context& ctx, std::string_view id, std::string_view status,
    std::optional<base::Time> last_played_at, base::Time updated_at) {
  // Only these columns: an edit saved while the game ran stays.
  return db_->Locked(ctx, [&](Connection& conn) {
    // Without a last_played_at the COALESCE keeps the stored time, so a status change alone does
    // not erase when the instance was last played.
    return Done(conn.Run(
        "UPDATE instances SET status=?, "
        "last_played_at=COALESCE(?, last_played_at), updated_at=? WHERE id=?",
        status, TS(last_played_at), TS(updated_at), id));
  });
}

base::Result<Instance> InstanceRows::SetInstancePinned(const base::Context& ctx,
                                                       std::string_view id,
                                                       bool pinned) {
  // RETURNING hands back the changed row from the same statement, so no second read is needed and
  // an unknown id simply yields no row. The pin change leaves updated_at alone.
  static const std::string sql =
      fmt::format("UPDATE instances SET is_pinned=? WHERE id=? RETURNING {}",
                  kInstanceColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Required(
        QueryOne(
            conn, sql,
            [&](const Row& row) { return ToInstance(row, db_->Paths()); },
            pinned, id),
        InstanceNotFound());
  });
}

base::Status InstanceRows::DeleteInstance(const base::Context& ctx,
                                          std::string_view id) {
  return db_->Locked(ctx, [&](Connection& conn) {
    // RequireChange reports a delete that matched no row as InstanceNotFound. The foreign keys
    // take care of dependent rows: mods, sessions and the last known good record go too, while
    // favorite servers only lose their link.
    return RequireChange(conn.Run("DELETE FROM instances WHERE id = ?", id),
                         InstanceNotFound());
  });
}

base::Result<bool> InstanceRows::IsDirectoryUsed(const base::Context& ctx,
                                                 std::string_view directory,
                                                 std::string_view except_id) {
  // The column holds relative paths, so the argument is converted the same way first; an absolute
  // path would not match its stored form.
  std::string stored = db_->Paths().StoredPath(directory);
  return db_->Locked(ctx, [&](Connection& conn) -> base::Result<bool> {
    KST_ASSIGN(
        auto count,
        QueryOne(
            conn, "SELECT COUNT(*) FROM instances WHERE directory=? AND id<>?",
            [](const Row& row) { return row.Int(0); }, stored, except_id));
    // Leaving out except_id lets an instance keep its own directory: if only "a" uses instances/a,
    // asking with except_id "a" counts 0 and answers false.
    return count.value_or(0) > 0;
  });
}

}  // namespace kestrune::platform::sqlite
