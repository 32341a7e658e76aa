/*
 * Defines the instance reader's virtual destructor out of line, in one place.
 */
#include "internal/recovery/ports.hpp"

namespace kestrune::recovery {

InstanceReader::~InstanceReader() = default;

}  // namespace kestrune::recovery
