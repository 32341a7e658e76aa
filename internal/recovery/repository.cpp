/*
 * Defines the repository interface's virtual destructor out of line, in one place.
 */
#include "internal/recovery/repository.hpp"

namespace kestrune::recovery {

Repository::~Repository() = default;

}  // namespace kestrune::recovery
