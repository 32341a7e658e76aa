// What the recovery service needs of the world besides the snapshot
// service's readers (internal/snapshots/readers.hpp): the instance reader is
// the store's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/instances/instance.hpp"
#include "internal/snapshots/readers.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::recovery {

class InstanceReader {
 public:
  virtual ~InstanceReader();
  // INSTANCE_NOT_FOUND "Instance not found" when there is none.
  virtual base::Result<instances::Instance> GetInstance(
      const base::Context& ctx, std::string_view id) = 0;
};

using Clock = std::function<base::Time()>;
// The SHA-256 digest of the bytes as 64 lower-case hexadecimal characters.
using Sha256Func = std::function<std::string(std::string_view bytes)>;

}  // namespace kestrune::recovery
