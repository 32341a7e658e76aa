/*
 * Defines the sentinel that base::Is matches for an instance without a record.
 */
#include "internal/recovery/last_known_good.hpp"

namespace kestrune::recovery {

const base::Error kErrLastKnownGoodNotFound = base::Sentinel("not found");

}  // namespace kestrune::recovery
