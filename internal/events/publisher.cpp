/*
 * Defines the publisher interface's virtual destructor, which the header only declares.
 */
#include "internal/events/publisher.hpp"

namespace kestrune::events {

Publisher::~Publisher() = default;

}  // namespace kestrune::events
