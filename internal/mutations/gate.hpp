// The mutation gate keeps changes of stored state and a move of the data
// folder apart: any number of changes may run at once, a move only while none
// runs, and no change while a move runs. Nothing ever waits at the gate; a
// refused caller reports the refusal to the user.
#pragma once

#include <mutex>

#include "base/error.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mutations {

// The refusal message of Begin and BeginRelocation.
inline constexpr char kRelocatingMessage[] =
    "The data folder is being moved; wait for the relocation to finish";

class Gate final : public MutationGate, public RelocationGate {
 public:
  // Admits a change; DATA_FOLDER_BUSY while the data folder is being moved.
  base::Status Begin() override;
  // Ends a change admitted by Begin. An unmatched End leaves the count at 0.
  void End() override;

  // Starts a move of the data folder; DATA_FOLDER_BUSY while a change or
  // another move is under way.
  base::Status BeginRelocation() override;
  void EndRelocation() override;

  // Whether a move of the data folder is under way.
  bool Busy() const;

 private:
  mutable std::mutex mu_;
  bool relocating_ = false;
  int active_ = 0;
};

}  // namespace kestrune::mutations
