// An in-memory news::StateRepository, for tests of the news service. It
// keeps the repository contract (repository_testing.hpp); a failure set
// with SetSaveFailure is what every later save returns.
#pragma once

#include <mutex>
#include <optional>

#include "internal/news/repository.hpp"

namespace kestrune::news {

class MemoryStateRepository final : public StateRepository {
 public:
  base::Result<std::optional<State>> LoadNewsState(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    return state_;
  }

  base::Status SaveNewsState(const base::Context&,
                             const State& state) override {
    std::scoped_lock lock(mu_);
    if (save_failure_) return base::Fail(save_failure_);
    state_ = state;
    return base::Ok();
  }

  // Puts a state in place as if an earlier run had saved it.
  void SetState(std::optional<State> state) {
    std::scoped_lock lock(mu_);
    state_ = std::move(state);
  }
  std::optional<State> Stored() const {
    std::scoped_lock lock(mu_);
    return state_;
  }
  void SetSaveFailure(base::Error failure) {
    std::scoped_lock lock(mu_);
    save_failure_ = std::move(failure);
  }

 private:
  mutable std::mutex mu_;
  std::optional<State> state_;
  base::Error save_failure_;
};

}  // namespace kestrune::news
