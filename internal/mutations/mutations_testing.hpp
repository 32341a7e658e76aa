// A stand-in for the admission port: counts admissions and ends, and refuses
// on demand, so a test can check that a change was admitted, that every
// admission was ended, and what a refused change leaves behind. Over a real
// gate it admits through that gate, so a test keeps the gate's own refusals
// and can still wait for an admission to end.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/error.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mutations::testkit {

class FakeGate final : public MutationGate {
 public:
  FakeGate() = default;
  // Admits through `inner`, which must outlive the fake.
  explicit FakeGate(MutationGate& inner) : inner_(&inner) {}

  base::Status Begin() override {
    if (refuse) return base::Fail(errs::New(errs::kDataFolderBusy, "moving"));
    if (inner_ != nullptr) KST_TRY(inner_->Begin());
    std::scoped_lock lock(mu_);
    ++begun_;
    return base::Ok();
  }
  void End() override {
    if (inner_ != nullptr) inner_->End();
    std::scoped_lock lock(mu_);
    ++ended_;
    ended_changed_.notify_all();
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
  // Blocks until `count` admissions in all have been ended.
  void WaitEnded(int count) const {
    std::unique_lock lock(mu_);
    ended_changed_.wait(lock, [&] { return ended_ >= count; });
  }

  // Set before the code under test runs.
  bool refuse = false;

 private:
  MutationGate* inner_ = nullptr;
  mutable std::mutex mu_;
  mutable std::condition_variable ended_changed_;
  int begun_ = 0;
  int ended_ = 0;
};

}  // namespace kestrune::mutations::testkit
