// The key and value rows of app_settings.
#include "internal/platform/sqlite/setting_values.hpp"

#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

// Inserts the row or, when the key already has one, replaces its value, so callers need not look
// first.
base::Status UpsertSettingValue(Connection& conn, std::string_view key,
                                std::string_view value) {
  // In the conflict branch, excluded.value is the value this INSERT tried to add.
  return Done(
      conn.Run("INSERT INTO app_settings(key, value) VALUES (?, ?) "
               "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
               key, value));
}

// Keeps a missing row (nullopt) apart from a row holding "", and both apart from a failed query.
base::Result<std::optional<std::string>> ReadSettingValue(
    Connection& conn, std::string_view key) {
  return QueryOne(
      conn, "SELECT value FROM app_settings WHERE key=?",
      [](const Row& row) { return row.Text(0); }, key);
}

}  // namespace kestrune::platform::sqlite
