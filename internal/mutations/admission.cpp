/*
 * Pairs a successful Begin with at most one End by keeping the gate pointer in a single Admission,
 * where null means no End is owed.
 */
#include "internal/mutations/admission.hpp"

namespace kestrune::mutations {

MutationGate::~MutationGate() = default;
RelocationGate::~RelocationGate() = default;

base::Result<Admission> Admission::Enter(MutationGate* gate) {
  // A refusal returns here, before an Admission exists, so no End follows it.
  if (gate != nullptr) KST_TRY(gate->Begin());
  return Admission(gate);
}

Admission::Admission(Admission&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)) {}

Admission::~Admission() {
  if (gate_ != nullptr) gate_->End();
}

}  // namespace kestrune::mutations
