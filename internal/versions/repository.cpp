/*
 * Defines the storage ports' virtual destructors out of line, once.
 */
#include "internal/versions/repository.hpp"

namespace kestrune::versions {

Repository::~Repository() = default;
References::~References() = default;

}  // namespace kestrune::versions
