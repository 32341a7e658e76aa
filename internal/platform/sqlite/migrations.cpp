/*
 * Brings a database file to the current schema in numbered steps and decides beforehand whether a
 * file belongs to this program. Migrate creates the schema_migrations table, reads the versions
 * recorded there and walks the step list in order, handing each unrecorded step to ApplyOne. A
 * step and its record commit together, so a failure leaves the file at the last finished version
 * and the next run resumes from there. IsOwnSchema only reads, and can therefore be asked before
 * anything in the file is changed. The steps work on the one connection passed in, and step 11
 * also needs the data folder.
 */
#include "internal/platform/sqlite/migrations.hpp"

#include <set>
#include <string_view>

#include "base/text.hpp"
#include "internal/platform/sqlite/queries.hpp"
#include "internal/platform/sqlite/stored_paths.hpp"

namespace kestrune::platform::sqlite {

namespace {

// This already holds columns that steps 2, 6, 8, 9 and 10 look for, such as game_client and
// is_pinned, so on a new file those steps find them in place. IF NOT EXISTS leaves an older table
// as it is, and there the later steps add what is missing. The title columns of operations are not
// here; step 2 adds them. The UNIQUE rule on instances.directory is what SaveInstance relies on to
// report a directory conflict.
constexpr std::string_view kBaseSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  display_name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  uid TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  last_validated_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS game_versions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  channel TEXT NOT NULL,
  platform TEXT NOT NULL,
  architecture TEXT NOT NULL,
  installation_dir TEXT NOT NULL,
  executable_path TEXT NOT NULL,
  status TEXT NOT NULL,
  installed_at TEXT NOT NULL,
  verified_at TEXT,
  size_bytes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS instances (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  game_version_id TEXT NOT NULL REFERENCES game_versions(id),
  game_client TEXT NOT NULL DEFAULT 'vanilla',
  default_account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  directory TEXT NOT NULL UNIQUE,
  cover_path TEXT,
  status TEXT NOT NULL,
  launch_arguments TEXT NOT NULL DEFAULT '[]',
  environment_variables TEXT NOT NULL DEFAULT '{}',
  is_pinned INTEGER NOT NULL DEFAULT 0,
  last_played_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS installed_mods (
  id TEXT PRIMARY KEY,
  instance_id TEXT NOT NULL REFERENCES instances(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  version TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  managed INTEGER NOT NULL,
  source TEXT NOT NULL,
  update_policy TEXT NOT NULL DEFAULT 'automatic',
  size_bytes INTEGER NOT NULL,
  installed_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS play_sessions (
  id TEXT PRIMARY KEY,
  instance_id TEXT NOT NULL REFERENCES instances(id) ON DELETE CASCADE,
  account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  version_id TEXT NOT NULL,
  process_id INTEGER,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  duration_sec INTEGER NOT NULL DEFAULT 0,
  exit_code INTEGER,
  crashed INTEGER NOT NULL DEFAULT 0,
  recovered INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS operations (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  resource_id TEXT,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  progress REAL NOT NULL,
  current_bytes INTEGER NOT NULL,
  total_bytes INTEGER NOT NULL,
  bytes_per_second INTEGER NOT NULL,
  error_code TEXT,
  error_message TEXT,
  created_at TEXT NOT NULL,
  started_at TEXT,
  finished_at TEXT
);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// The instance id is the primary key, so an instance has at most one such record, and it goes when
// the instance is deleted.
constexpr std::string_view kLastKnownGood = R"sql(
CREATE TABLE IF NOT EXISTS last_known_good (
  instance_id TEXT PRIMARY KEY REFERENCES instances(id) ON DELETE CASCADE,
  recorded_at TEXT NOT NULL,
  game_version TEXT NOT NULL,
  snapshot_id TEXT,
  mods TEXT NOT NULL
);
)sql";

// Deleting an instance clears instance_id here and keeps the server, so the column has to stay
// nullable.
constexpr std::string_view kFavoriteServers = R"sql(
CREATE TABLE IF NOT EXISTS favorite_servers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  address TEXT NOT NULL,
  instance_id TEXT REFERENCES instances(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// One index for every column a statement filters, joins, groups or sorts
// by, so that no read or cascade walks a whole table. The installed-mod and
// play-session indexes also carry what the instance list's totals sum up,
// so those totals are read from the indexes alone.
constexpr std::string_view kLookupIndexes = R"sql(
CREATE INDEX installed_mods_by_instance
  ON installed_mods(instance_id, name, enabled);
CREATE INDEX play_sessions_by_instance
  ON play_sessions(instance_id, rtrim(started_at, 'Z'), duration_sec);
CREATE INDEX play_sessions_by_start ON play_sessions(rtrim(started_at, 'Z'));
CREATE INDEX play_sessions_open ON play_sessions(ended_at)
  WHERE ended_at IS NULL;
CREATE INDEX play_sessions_by_account ON play_sessions(account_id);
CREATE INDEX instances_by_activity
  ON instances(rtrim(COALESCE(last_played_at, created_at), 'Z'));
CREATE INDEX instances_by_version
  ON instances(game_version_id, rtrim(created_at, 'Z'));
CREATE INDEX instances_by_account ON instances(default_account_id);
CREATE INDEX instances_by_status ON instances(status);
CREATE INDEX game_versions_by_install
  ON game_versions(rtrim(installed_at, 'Z'));
CREATE INDEX accounts_by_listing ON accounts(is_default DESC, display_name);
CREATE INDEX operations_by_creation ON operations(rtrim(created_at, 'Z'));
CREATE INDEX operations_by_status ON operations(status);
CREATE INDEX favorite_servers_by_update
  ON favorite_servers(rtrim(updated_at, 'Z'));
CREATE INDEX favorite_servers_by_instance ON favorite_servers(instance_id);
)sql";

// Adds the column unless the table already has one of that exact name.
base::Status EnsureColumn(Connection& conn, std::string_view table,
                          std::string_view column,
                          std::string_view definition) {
  bool found = false;
  {
    KST_ASSIGN(Statement stmt,
               conn.Prepare(fmt::format("PRAGMA table_info({})", table)));
    while (true) {
      KST_ASSIGN(bool row, stmt.Step());
      if (!row) break;
      if (stmt.CurrentRow().Text(1) == column) found = true;
    }
  }
  if (found) return base::Ok();
  // SQLite adds a NOT NULL column only if it has a default other than NULL, because existing rows
  // need a value. That is why definitions such as "TEXT NOT NULL DEFAULT 'vanilla'" carry one.
  return conn.Exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column,
                               definition));
}

// EnsureColumn only when the table exists at all.
base::Status EnsureColumnIfTable(Connection& conn, std::string_view table,
                                 std::string_view column,
                                 std::string_view definition) {
  KST_ASSIGN(bool exists, TableExists(conn, table));
  if (!exists) return base::Ok();
  return EnsureColumn(conn, table, column, definition);
}

// Steps 2 and 7 both call this. After a complete step 2 the second call changes nothing, while a
// file recorded at 2 without these columns gets them at 7.
base::Status EnsureOperationTitles(Connection& conn) {
  KST_TRY(EnsureColumn(conn, "operations", "title_key", "TEXT"));
  return EnsureColumn(conn, "operations", "title_params", "TEXT");
}

// On a new file the account columns come from the base schema and only the operation titles are
// added. Step 3 builds an index on accounts.uid, so uid has to exist by the end of this step.
base::Status AddAuthenticationAndOperationTitles(Connection& conn) {
  KST_TRY(EnsureColumn(conn, "accounts", "email", "TEXT NOT NULL DEFAULT ''"));
  KST_TRY(EnsureColumn(conn, "accounts", "uid", "TEXT NOT NULL DEFAULT ''"));
  KST_TRY(EnsureColumn(conn, "accounts", "last_validated_at", "TEXT"));
  return EnsureOperationTitles(conn);
}

base::Status DropTelemetryState(Connection& conn) {
  KST_ASSIGN(bool exists, TableExists(conn, "app_settings"));
  if (!exists) return base::Ok();
  // Matching no row is fine here: a new file has an empty app_settings table and still passes this
  // step.
  return Done(
      conn.Run("DELETE FROM app_settings WHERE key IN "
               "('telemetry_installation_id', 'telemetry_last_heartbeat')"));
}

// Runs one step and records it in the same transaction. SQLite rolls back schema changes like any
// others, so a step that fails halfway leaves neither its tables nor its record. Each error names
// the phase and the version, as in "apply migration 12: table favorite_mods already exists", and
// still carries the database error behind it.
base::Status ApplyOne(Connection& conn, const Migration& migration) {
  const int version = migration.version;
  auto tx = Transaction::Begin(conn);
  if (!tx)
    return base::Fail(base::Errorf(tx.error(), "begin migration {}: {}",
                                   version, tx.error().Text()));
  if (auto applied = migration.apply(conn); !applied) {
    tx->Rollback();
    return base::Fail(base::Errorf(applied.error(), "apply migration {}: {}",
                                   version, applied.error().Text()));
  }
  // The record is written inside the open transaction. Written after the commit, a crash in
  // between would leave a finished step unrecorded, and step 12, for one, cannot run twice.
  auto recorded = conn.Run(
      "INSERT INTO schema_migrations(version, applied_at) "
      "VALUES (?, datetime('now'))",
      version);
  if (!recorded) {
    tx->Rollback();
    return base::Fail(base::Errorf(recorded.error(), "record migration {}: {}",
                                   version, recorded.error().Text()));
  }
  // The step counts as done only once the commit succeeds, so its failure is reported like that of
  // the step itself.
  if (auto committed = tx->Commit(); !committed) {
    return base::Fail(base::Errorf(committed.error(), "commit migration {}: {}",
                                   version, committed.error().Text()));
  }
  return base::Ok();
}

// The versions recorded so far; refuses a schema newer than this program.
base::Result<std::set<int64_t>> AppliedVersions(Connection& conn) {
  auto stmt =
      conn.Prepare("SELECT version FROM schema_migrations ORDER BY version");
  if (!stmt) return base::Fail(base::Wrap(stmt.error(), "read schema version"));
  std::set<int64_t> applied;
  while (true) {
    KST_ASSIGN(bool row, stmt->Step());
    if (!row) break;
    Row current = stmt->CurrentRow();
    // CREATE TABLE IF NOT EXISTS accepts an existing table with another definition, so a version
    // may be stored as text. The type is checked before the value is read as a number.
    if (current.Type(0) != SQLITE_INTEGER) {
      return base::Fail(fmt::format(
          "scan schema version: stored version {} is not an integer",
          base::Quote(current.Text(0))));
    }
    int64_t version = current.Int(0);
    // With kSchemaVersion at 14, a recorded 15 stops here, before any step has run.
    if (version > kSchemaVersion) {
      return base::Fail(
          fmt::format("database schema version {} is newer than supported "
                      "version {}",
                      version, kSchemaVersion));
    }
    applied.insert(version);
  }
  return applied;
}

base::Result<int64_t> CountRows(Connection& conn, std::string_view sql) {
  KST_ASSIGN(Statement stmt, conn.Prepare(sql));
  KST_ASSIGN(bool row, stmt.Step());
  // A query that returns no row counts as 0.
  return row ? stmt.CurrentRow().Int(0) : 0;
}

}  // namespace

// The three questions depend on their order: the last query reads schema_migrations, which is
// known to exist only after the second one.
base::Result<bool> IsOwnSchema(Connection& conn) {
  KST_ASSIGN(int64_t objects,
             CountRows(conn, "SELECT count(*) FROM sqlite_master"));
  // A new file has no entry in sqlite_master.
  if (objects == 0) return true;
  KST_ASSIGN(int64_t tracked,
             CountRows(conn,
                       "SELECT count(*) FROM sqlite_master WHERE type = "
                       "'table' AND name = 'schema_migrations'"));
  // Tables without a migration record belong to something else.
  if (tracked == 0) return false;
  // Counts the records this program could not have written: versions that are not integers, or lie
  // outside 1 to 14. An empty schema_migrations table gives 0 and is accepted, which covers a run
  // that stopped before its first step.
  KST_ASSIGN(int64_t foreign,
             CountRows(conn,
                       "SELECT count(*) FROM schema_migrations WHERE "
                       "typeof(version) <> 'integer' OR version < 1 OR "
                       "version > " +
                           std::to_string(kSchemaVersion)));
  return foreign == 0;
}

// The list must stay in ascending order without gaps, because version v is expected at index v -
// 1. A recorded step does not run again, so a schema change needs a new step at the end together
// with a higher kSchemaVersion. If only the step were added, its record would exceed
// kSchemaVersion and the next start would refuse the file.
std::vector<Migration> Migrations(const std::string& data_root) {
  return {
      {1, [](Connection& c) { return c.Exec(kBaseSchema); }},
      {2, AddAuthenticationAndOperationTitles},
      {3,
       [](Connection& c) {
         // The index leaves out accounts with an empty uid, so only lookups of a real uid can use
         // it.
         return c.Exec(
             "CREATE INDEX IF NOT EXISTS accounts_uid_lookup ON accounts(uid) "
             "WHERE uid <> ''");
       }},
      {4, [](Connection& c) { return c.Exec(kLastKnownGood); }},
      {5, [](Connection& c) { return c.Exec(kFavoriteServers); }},
      {6,
       [](Connection& c) {
         return EnsureColumnIfTable(c, "instances", "game_client",
                                    "TEXT NOT NULL DEFAULT 'vanilla'");
       }},
      {7, EnsureOperationTitles},
      {8,
       [](Connection& c) {
         return EnsureColumnIfTable(c, "instances", "environment_variables",
                                    "TEXT NOT NULL DEFAULT '{}'");
       }},
      {9,
       [](Connection& c) {
         // Instances from before this column start out unpinned.
         return EnsureColumnIfTable(c, "instances", "is_pinned",
                                    "INTEGER NOT NULL DEFAULT 0");
       }},
      {10,
       [](Connection& c) {
         // Mods installed before this column get the same policy the base schema gives by default.
         return EnsureColumnIfTable(c, "installed_mods", "update_policy",
                                    "TEXT NOT NULL DEFAULT 'automatic'");
       }},
      {11, [data_root](
               Connection& c) { return RelativizePathsUnder(c, data_root); }},
      // Without IF NOT EXISTS on purpose: a table of that name that this
      // program did not create must not be taken for its own.
      {12,
       [](Connection& c) {
         // If the table already exists the step fails, and the file stays at version 11 until that
         // table is gone.
         return c.Exec(
             "CREATE TABLE favorite_mods (mod_id TEXT PRIMARY KEY NOT NULL)");
       }},
      {13, DropTelemetryState},
      {14, [](Connection& c) { return c.Exec(kLookupIndexes); }},
  };
}

base::Status Migrate(Connection& conn, const std::string& data_root) {
  // This table is made outside the numbered steps because ApplyOne needs it to record even the
  // first one. On a file that has it, the statement does nothing.
  if (auto created =
          conn.Exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                    "version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
      !created) {
    return base::Fail(base::Wrap(created.error(), "create migration table"));
  }
  // The version cursor is closed here, before the first migration: the
  // connection runs one statement's cursor at a time.
  KST_ASSIGN(std::set<int64_t> applied, AppliedVersions(conn));
  for (const Migration& migration : Migrations(data_root)) {
    // Each version is looked up by itself, not compared with the highest one recorded: a file
    // holding 1 to 6 and 8 would still get 7.
    if (applied.contains(migration.version)) continue;
    // The first failure ends the loop; the steps before it stay committed.
    KST_TRY(ApplyOne(conn, migration));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::sqlite
