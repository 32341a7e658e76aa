// The admission ports of the mutation gate. Every service takes MutationGate
// before it changes stored state: a change runs between a successful Begin
// and its End. A move of the data folder holds RelocationGate instead. `Gate`
// provides both; services hold these interfaces so their tests can refuse
// or count admissions without a real gate.
#pragma once

#include <utility>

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

// One admission of a MutationGate, ended once when dropped.
class Admission {
 public:
  // Begins a change; a null gate admits everything.
  static base::Result<Admission> Enter(MutationGate* gate);
  // Takes over a change already begun on the gate.
  static Admission Adopt(MutationGate& gate) { return Admission(&gate); }

  Admission(Admission&& other) noexcept;
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  Admission& operator=(Admission&&) = delete;
  ~Admission();

  // Hands the change on to whoever ends it now: dropping ends nothing.
  void HandOver() { gate_ = nullptr; }

 private:
  explicit Admission(MutationGate* gate) : gate_(gate) {}
  MutationGate* gate_;
};

// The other side of the gate, held by a move of the data folder from its
// start until it ends. `Gate` provides it.
class RelocationGate {
 public:
  virtual ~RelocationGate();
  // Starts a move; DATA_FOLDER_BUSY while a change or another move is under
  // way. Never waits.
  virtual base::Status BeginRelocation() = 0;
  // Ends a move started by BeginRelocation.
  virtual void EndRelocation() = 0;
};

}  // namespace kestrune::mutations
