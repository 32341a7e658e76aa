/*
 * Defines the virtual destructor through which implementations can be destroyed by interface
 * pointer.
 */
#include "internal/mutations/reservations.hpp"

namespace kestrune::mutations {

InstanceReservations::~InstanceReservations() = default;

}  // namespace kestrune::mutations
