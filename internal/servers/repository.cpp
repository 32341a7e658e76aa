/*
 * Defines the storage interface's virtual destructor once, outside the header.
 */
#include "internal/servers/repository.hpp"

namespace kestrune::servers {

Repository::~Repository() = default;

}  // namespace kestrune::servers
