// The app_settings values, favourite servers and last-known-good records.
#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"
#include "internal/platform/sqlite/setting_values.hpp"
#include "internal/platform/sqlite/store.hpp"

namespace kestrune::platform::sqlite {

namespace {

using recovery::LastKnownGood;
using servers::FavoriteServer;

// Keeps settings and news state as encoded text in app_settings under fixed keys, and favourite
// servers and last-known-good records in tables of their own. Values are encoded before the locked
// section is entered, and stored documents are decoded after it is left, so the lock is held for
// little more than the SQL. The two setting-value helpers take a connection instead of locking,
// which lets the store's methods call them from inside a section they already hold.
constexpr std::string_view kSettingsKey = "settings";
constexpr std::string_view kNewsStateKey = "news_state";

// ToServer reads these by position and SaveFavoriteServer binds its values in the same order, so
// the three must change together.
constexpr std::string_view kServerColumns =
    "id, name, address, instance_id, created_at, updated_at";

base::Error ServerNotFound() {
  return errs::New(errs::kServerNotFound, "Favorite server not found");
}

// instance_id stays optional: a NULL column means the server is tied to no instance, which differs
// from an empty id.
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

// A key holds one value, and writing it again replaces the old one. The caller must already be
// inside a locked section.
base::Status UpsertSettingValue(Connection& conn, std::string_view key,
                                std::string_view value) {
  return Done(
      conn.Run("INSERT INTO app_settings(key, value) VALUES (?, ?) "
               "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
               key, value));
}

// An empty optional means there is no row, while a stored empty string comes back as a value.
// Callers choose whether that difference matters.
base::Result<std::optional<std::string>> ReadSettingValue(
    Connection& conn, std::string_view key) {
  return QueryOne(
      conn, "SELECT value FROM app_settings WHERE key=?",
      [](const Row& row) { return row.Text(0); }, key);
}

base::Result<std::string> SqliteStore::GetSettingValue(const base::Context& ctx,
                                                       std::string_view key) {
  return Locked(ctx, [&](Connection& conn) -> base::Result<std::string> {
    KST_ASSIGN(auto value, ReadSettingValue(conn, key));
    // Here the difference is dropped: a missing key and a stored empty string both read as "".
    return value.value_or("");
  });
}

base::Status SqliteStore::SetSettingValue(const base::Context& ctx,
                                          std::string_view key,
                                          std::string_view value) {
  return Locked(ctx, [&](Connection& conn) {
    return UpsertSettingValue(conn, key, value);
  });
}

base::Result<settings::Settings> SqliteStore::GetSettings(
    const base::Context& ctx) {
  KST_ASSIGN(auto stored, Locked(ctx, [&](Connection& conn) {
               return ReadSettingValue(conn, kSettingsKey);
             }));
  // Without a document, or with an empty one, the defaults stand as they are;
  // validation belongs to the settings service.
  settings::Settings out;
  // This has to come before parsing, because empty text is not valid JSON and would turn into a
  // decode error.
  if (!stored || stored->empty()) return out;
  auto document = base::json::Parse(*stored);
  if (!document) {
    return base::Fail(base::Wrap(document.error(), "decode settings"));
  }
  // The document is read over an object that already holds the defaults, so keys it lacks keep
  // theirs: {"Language":"fr"} changes the language alone. On an error the partly filled object is
  // dropped and only the error is returned.
  if (auto read = settings::ReadDocument(*document, out); !read) {
    return base::Fail(base::Wrap(read.error(), "decode settings"));
  }
  return out;
}

// The whole document is replaced on each save, not merged with the stored one, so a caller that
// changes one setting must pass the others along too.
base::Status SqliteStore::SaveSettings(const base::Context& ctx,
                                       const settings::Settings& settings) {
  std::string encoded = base::json::Dump(settings::ToDocument(settings));
  return Locked(ctx, [&](Connection& conn) {
    return UpsertSettingValue(conn, kSettingsKey, encoded);
  });
}

// No row gives an empty optional, not an error. Unlike GetSettings, an empty stored string gets no
// special treatment and goes to the decoder.
base::Result<std::optional<news::State>> SqliteStore::LoadNewsState(
    const base::Context& ctx) {
  KST_ASSIGN(auto stored, Locked(ctx, [&](Connection& conn) {
               return ReadSettingValue(conn, kNewsStateKey);
             }));
  if (!stored) return std::optional<news::State>();
  auto state = news::DecodeState(*stored);
  if (!state) return base::Fail(base::Wrap(state.error(), "decode news state"));
  return std::optional<news::State>(std::move(*state));
}

base::Status SqliteStore::SaveNewsState(const base::Context& ctx,
                                        const news::State& state) {
  std::string encoded = news::EncodeState(state);
  return Locked(ctx, [&](Connection& conn) {
    return UpsertSettingValue(conn, kNewsStateKey, encoded);
  });
}

base::Result<std::vector<FavoriteServer>> SqliteStore::ListFavoriteServers(
    const base::Context& ctx) {
  // Timestamps are compared as text, where 'Z' sorts after '.'. Untrimmed, "10:00:05Z" would rank
  // as newer than "10:00:05.5Z"; without the Z the shorter text is a prefix of the longer and
  // sorts as older, as it should.
  static const std::string sql = fmt::format(
      "SELECT {} FROM favorite_servers ORDER BY rtrim(updated_at, 'Z') DESC",
      kServerColumns);
  return Locked(
      ctx, [&](Connection& conn) { return QueryList(conn, sql, ToServer); });
}

base::Result<FavoriteServer> SqliteStore::GetFavoriteServer(
    const base::Context& ctx, std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM favorite_servers WHERE id=?", kServerColumns);
  return Locked(ctx, [&](Connection& conn) {
    return Required(QueryOne(conn, sql, ToServer, id), ServerNotFound());
  });
}

base::Status SqliteStore::SaveFavoriteServer(const base::Context& ctx,
                                             const FavoriteServer& server) {
  // created_at is missing from the update list, so editing a favourite keeps the time it was first
  // added.
  static const std::string sql = fmt::format(
      "INSERT INTO favorite_servers ({}) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
      "address=excluded.address, instance_id=excluded.instance_id, "
      "updated_at=excluded.updated_at",
      kServerColumns);
  return Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run(sql, server.id, server.name, server.address,
                         server.instance_id, TS(server.created_at),
                         TS(server.updated_at)));
  });
}

base::Status SqliteStore::DeleteFavoriteServer(const base::Context& ctx,
                                               std::string_view id) {
  return Locked(ctx, [&](Connection& conn) {
    return RequireChange(
        conn.Run("DELETE FROM favorite_servers WHERE id=?", id),
        ServerNotFound());
  });
}

// The row is copied out as plain strings under the lock; the timestamp and the mod list are
// decoded afterwards.
base::Result<LastKnownGood> SqliteStore::GetLastKnownGood(
    const base::Context& ctx, std::string_view instance_id) {
  struct StoredRecord {
    std::string recorded_at, game_version, mods;
    std::optional<std::string> snapshot_id;
  };
  KST_ASSIGN(auto stored, Locked(ctx, [&](Connection& conn) {
               return QueryOne(
                   conn,
                   "SELECT recorded_at, game_version, snapshot_id, mods "
                   "FROM last_known_good WHERE instance_id=?",
                   [](const Row& row) {
                     // The fields follow the struct's order, not the query's: mods is column 3 and
                     // snapshot_id is column 2. Reordering either side means changing these
                     // indexes.
                     return StoredRecord{row.Text(0), row.Text(1), row.Text(3),
                                         row.OptionalText(2)};
                   },
                   instance_id);
             }));
  // A missing record is an error with its own sentinel, so callers can tell it from a failed read.
  if (!stored) return base::Fail(recovery::kErrLastKnownGoodNotFound);
  LastKnownGood record;
  record.instance_id = std::string(instance_id);
  record.recorded_at = ParseTS(stored->recorded_at);
  record.game_version = stored->game_version;
  // NULL becomes an empty id here, and SaveLastKnownGood turns an empty id back into NULL, so the
  // column never receives an empty string from this code.
  record.snapshot_id = stored->snapshot_id.value_or("");
  KST_ASSIGN(record.mods, recovery::DecodeMods(stored->mods));
  return record;
}

// There is one record per instance: a later save for the same instance_id overwrites all the other
// columns, and no earlier record is kept.
base::Status SqliteStore::SaveLastKnownGood(const base::Context& ctx,
                                            const LastKnownGood& record) {
  std::string mods = recovery::EncodeMods(record.mods);
  std::optional<std::string> snapshot;
  if (!record.snapshot_id.empty()) snapshot = record.snapshot_id;
  return Locked(ctx, [&](Connection& conn) {
    return Done(
        conn.Run("INSERT INTO last_known_good "
                 "(instance_id, recorded_at, game_version, snapshot_id, mods) "
                 "VALUES (?, ?, ?, ?, ?) "
                 "ON CONFLICT(instance_id) DO UPDATE SET "
                 "recorded_at=excluded.recorded_at, "
                 "game_version=excluded.game_version, "
                 "snapshot_id=excluded.snapshot_id, mods=excluded.mods",
                 record.instance_id, TS(record.recorded_at),
                 record.game_version, snapshot, mods));
  });
}

// Deleting a record that does not exist succeeds, unlike DeleteFavoriteServer, because the number
// of changed rows is not checked.
base::Status SqliteStore::DeleteLastKnownGood(const base::Context& ctx,
                                              std::string_view instance_id) {
  return Locked(ctx, [&](Connection& conn) {
    return Done(conn.Run("DELETE FROM last_known_good WHERE instance_id=?",
                         instance_id));
  });
}

}  // namespace kestrune::platform::sqlite
