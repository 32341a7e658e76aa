// A stand-in for the admission port: counts admissions and ends, and refuses
// on demand, so a test can check that a change was admitted, that every
// admission was ended, and what a refused change leaves behind.
#pragma once

#include <mutex>
#include <optional>

#include "base/error.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mutations::testkit {

class FakeGate final : public MutationGate {
 public:
  base::Status Begin() override {
    std::scoped_lock lock(mu_);
    if (refuse) return base::Fail(errs::New(errs::kDataFolderBusy, "moving"));
    ++begun_;
    return base::Ok();
  }
  void End() override {
    std::scoped_lock lock(mu_);
    ++ended_;
  }

  // Admissions not ended yet.
  int Active() const {
    std::scoped_lock lock(mu_);
    return begun_ - ended_;
  }
  int Begun() const {
    std::scoped_lock lock(mu_);
    return begun_;
  }
  int Ended() const {
    std::scoped_lock lock(mu_);
    return ended_;
  }

  // Set before the code under test runs.
  bool refuse = false;

 private:
  mutable std::mutex mu_;
  int begun_ = 0;
  int ended_ = 0;
};

}  // namespace kestrune::mutations::testkit
