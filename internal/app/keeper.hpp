// Keeps the objects the feature wiring builds for the whole run, and
// destroys them newest first, so that nothing outlives what it refers to.
// Used by the start-up sequence on one thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace kestrune::app {

class Keeper {
 public:
  Keeper() = default;
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() {
    while (!held_.empty()) held_.pop_back();
  }

  template <typename T, typename... Args>
  T& Make(Args&&... args) {
    return *Share(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // Keeps a share of `object` (a controller also held by the dispatcher).
  template <typename T>
  const std::shared_ptr<T>& Share(const std::shared_ptr<T>& object) {
    held_.push_back(object);
    return object;
  }

 private:
  std::vector<std::shared_ptr<void>> held_;
};

}  // namespace kestrune::app
