// RecoveryRows: the last_known_good table. Every method runs inside the
// database's locked section; the adapter keeps the database alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/recovery/repository.hpp"

namespace kestrune::platform::sqlite {

class RecoveryRows final : public recovery::Repository {
 public:
  explicit RecoveryRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  base::Result<recovery::LastKnownGood> GetLastKnownGood(
      const base::Context& ctx, std::string_view instance_id) override;

  base::Status SaveLastKnownGood(
      const base::Context& ctx, const recovery::LastKnownGood& record) override;

  base::Status DeleteLastKnownGood(const base::Context& ctx,
                                   std::string_view instance_id) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
