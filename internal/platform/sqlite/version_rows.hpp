// VersionRows: the game_versions table. Every method runs inside the
// database's locked section; the adapter keeps the database alive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::platform::sqlite {

// One object serves both interfaces over the same database: the repository of versions, and the
// lookup that tells whether an instance still uses one.
class VersionRows final : public versions::Repository,
                          public versions::References {
 public:
  // The pointer must not be null, since the methods use it without a check.
  explicit VersionRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Ordered by installation time, latest first.
  base::Result<std::vector<versions::GameVersion>> ListVersions(
      const base::Context& ctx) override;

  base::Result<versions::GameVersion> GetVersion(const base::Context& ctx,
                                                 std::string_view id) override;

  // Inserts only; an existing version gives kGameVersionAlreadyInstalled and is not overwritten.
  base::Status SaveVersion(const base::Context& ctx,
                           const versions::GameVersion& version) override;

  // Rewrites every column except the id, which selects the row; an unknown id is an error.
  base::Status UpdateVersion(const base::Context& ctx,
                             const versions::GameVersion& version) override;

  base::Status DeleteVersion(const base::Context& ctx,
                             std::string_view id) override;

  // An empty optional means that no instance uses the version; an error means that the query
  // failed.
  base::Result<std::optional<std::string>> VersionReference(
      const base::Context& ctx, std::string_view version_id) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
