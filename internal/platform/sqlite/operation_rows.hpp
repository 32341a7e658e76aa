// OperationRows: the operations table. Every method runs inside the
// database's locked section; the adapter keeps the database alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/operations/repository.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::platform::sqlite {

// Keeps no operation data of its own, so a new instance over the same database file sees what an
// earlier one saved.
class OperationRows final : public operations::Repository {
 public:
  // The pointer must not be null: the methods use it unchecked.
  explicit OperationRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Inserts, or updates the row with the same id except for its creation time.
  base::Status SaveOperation(const base::Context& ctx,
                             const operations::Operation& operation) override;

  base::Result<std::vector<operations::Operation>> ListOperations(
      const base::Context& ctx, int limit) override;

  // Returns how many queued or running rows were marked failed.
  base::Result<int64_t> ReconcileInterruptedOperations(
      const base::Context& ctx, base::Time now, std::string_view code,
      std::string_view message) override;

  // Fails with kOperationNotFound for an unfinished operation too.
  base::Status DeleteFinishedOperation(const base::Context& ctx,
                                       std::string_view id) override;

  // Returns the number of rows removed, which may be 0.
  base::Result<int64_t> ClearFinishedOperations(
      const base::Context& ctx) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
