// What the operation manager needs from the outside: where records are kept
// and who runs background work.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/operations/operation.hpp"

namespace kestrune::operations {

class Repository {
 public:
  virtual ~Repository();

  // Inserts the record or, when its id exists, replaces every field but
  // created_at.
  virtual base::Status SaveOperation(const base::Context& ctx,
                                     const Operation& operation) = 0;

  // At most `limit` records, newest created_at first.
  virtual base::Result<std::vector<Operation>> ListOperations(
      const base::Context& ctx, int limit) = 0;

  // In one transaction, every "queued" or "running" operation becomes
  // "failed" with that code and message, finished_at = now and a rate of 0.
  // Returns how many changed.
  virtual base::Result<int64_t> ReconcileInterruptedOperations(
      const base::Context& ctx, base::Time now, std::string_view code,
      std::string_view message) = 0;

  // Deletes the operation only when its status is finished; otherwise (or
  // when there is no such id) OPERATION_NOT_FOUND "The finished operation
  // was not found".
  virtual base::Status DeleteFinishedOperation(const base::Context& ctx,
                                               std::string_view id) = 0;

  // Deletes every finished operation; returns how many.
  virtual base::Result<int64_t> ClearFinishedOperations(
      const base::Context& ctx) = 0;
};

}  // namespace kestrune::operations
