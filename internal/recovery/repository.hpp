// The recovery service's storage port.
#pragma once

#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/recovery/last_known_good.hpp"

namespace kestrune::recovery {

class Repository {
 public:
  virtual ~Repository();
  // kErrLastKnownGoodNotFound when the instance has no record.
  virtual base::Result<LastKnownGood> GetLastKnownGood(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // An upsert per instance; refused for an instance that does not exist.
  virtual base::Status SaveLastKnownGood(const base::Context& ctx,
                                         const LastKnownGood& record) = 0;
  // A missing record is no failure.
  virtual base::Status DeleteLastKnownGood(const base::Context& ctx,
                                           std::string_view instance_id) = 0;
};

}  // namespace kestrune::recovery
