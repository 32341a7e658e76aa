#include "internal/mutations/admission.hpp"

namespace kestrune::mutations {

MutationGate::~MutationGate() = default;

}  // namespace kestrune::mutations
