// The narrow port through which other packages list the stored operations.
// `Manager` provides it.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/operations/operation.hpp"

namespace kestrune::operations {

class OperationLister {
 public:
  virtual ~OperationLister();
  // Newest first, at most `limit`.
  virtual base::Result<std::vector<Operation>> ListLimit(
      const base::Context& ctx, int limit) = 0;
};

}  // namespace kestrune::operations
