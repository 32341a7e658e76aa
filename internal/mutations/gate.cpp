/*
 * Keeps a count of running changes and a relocating flag under one mutex. Each check and its
 * update happen under the same lock, so a Begin and a BeginRelocation that race cannot both be
 * admitted.
 */
#include "internal/mutations/gate.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::mutations {

namespace {
base::Error Refusal() {
  return errs::New(errs::kDataFolderBusy, kRelocatingMessage);
}
}  // namespace

base::Status Gate::Begin() {
  std::scoped_lock lock(mu_);
  if (relocating_) return base::Fail(Refusal());
  ++active_;
  return base::Ok();
}

void Gate::End() {
  std::scoped_lock lock(mu_);
  // At -1, the next Begin would bring the count to 0 and a move could start beside that change.
  if (active_ > 0) --active_;
}

base::Status Gate::BeginRelocation() {
  std::scoped_lock lock(mu_);
  if (relocating_ || active_ > 0) return base::Fail(Refusal());
  relocating_ = true;
  return base::Ok();
}

void Gate::EndRelocation() {
  std::scoped_lock lock(mu_);
  relocating_ = false;
}

bool Gate::Busy() const {
  std::scoped_lock lock(mu_);
  return relocating_;
}

}  // namespace kestrune::mutations
