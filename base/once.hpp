// A cell filled once after construction, for references that construction
// order cannot give yet (a service that needs a service built after it).
#pragma once

#include <memory>
#include <mutex>

namespace base {

template <typename T>
class SetOnce {
 public:
  // Fills the cell; false (and nothing changes) when it was filled before
  // or `value` is null, which would leave the cell open to a second Set.
  bool Set(std::shared_ptr<T> value) {
    std::scoped_lock lock(mu_);
    if (value_ || !value) return false;
    value_ = std::move(value);
    return true;
  }
  // The value, or null while unset. Read on every call, never cached.
  std::shared_ptr<T> Get() const {
    std::scoped_lock lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> value_;
};

}  // namespace base
