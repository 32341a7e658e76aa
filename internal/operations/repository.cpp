/*
 * Defines the destructor out of line, which anchors Repository's vtable here.
 */
#include "internal/operations/repository.hpp"

namespace kestrune::operations {

Repository::~Repository() = default;

}  // namespace kestrune::operations
