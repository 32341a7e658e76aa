// The admission port every service takes before it changes stored state: a
// change runs between a successful Begin and its End. `Gate` provides it;
// services hold this interface so their tests can refuse or count
// admissions without a real gate.
#pragma once

#include "base/error.hpp"

namespace kestrune::mutations {

class MutationGate {
 public:
  virtual ~MutationGate();
  // Admits a change, or refuses it at once (DATA_FOLDER_BUSY while the data
  // folder is being moved). Never waits.
  virtual base::Status Begin() = 0;
  // Ends a change admitted by Begin.
  virtual void End() = 0;
};

}  // namespace kestrune::mutations
