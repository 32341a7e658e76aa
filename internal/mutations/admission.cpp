#include "internal/mutations/admission.hpp"

namespace kestrune::mutations {

MutationGate::~MutationGate() = default;
RelocationGate::~RelocationGate() = default;

}  // namespace kestrune::mutations
