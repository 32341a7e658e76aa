// The schema of the launcher database and the numbered steps that bring a
// file of any earlier version up to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "internal/platform/sqlite/db.hpp"

namespace kestrune::platform::sqlite {

inline constexpr int kSchemaVersion = 14;

struct Migration {
  int version;
  std::function<base::Status(Connection&)> apply;
};

// Versions 1 to kSchemaVersion in order; 11 rewrites absolute paths under
// `data_root`.
std::vector<Migration> Migrations(const std::string& data_root);

// Whether the file is empty or carries only versions of this program's own
// schema: true for a new file and for one at a known version; false for a
// file of something else or of a newer program, which must stay as it is
// until the migrations have accepted it. Writes nothing.
base::Result<bool> IsOwnSchema(Connection& conn);

// Applies the migrations not yet recorded in schema_migrations, each in its
// own transaction together with its record.
base::Status Migrate(Connection& conn, const std::string& data_root);

}  // namespace kestrune::platform::sqlite
