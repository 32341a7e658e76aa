// The result of background work: a Promise is filled once by the worker and
// read through any number of Futures, each wait bounded by a Context.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/context.hpp"
#include "base/error.hpp"

namespace base {

template <typename T>
class Future;

// The failure a Future gets when every copy of its Promise was destroyed
// without a result, so that a waiter never hangs on work that was dropped.
inline const Error kBrokenPromise = Sentinel("broken promise");

template <typename T>
class Promise {
 public:
  Promise() : owner_(std::make_shared<Owner>()) {}

  // Fills the result; later calls change nothing.
  bool Set(Result<T> result) { return owner_->state->Set(std::move(result)); }

  Future<T> GetFuture() const { return Future<T>(owner_->state); }

 private:
  friend class Future<T>;
  struct State {
    std::mutex mu;
    std::condition_variable_any cv;
    std::optional<Result<T>> result;

    bool Set(Result<T> value) {
      {
        std::scoped_lock lock(mu);
        if (result) return false;
        result.emplace(std::move(value));
      }
      cv.notify_all();
      return true;
    }
  };
  // Shared by the copies of one promise; the last one to go fills an unset
  // result with kBrokenPromise.
  struct Owner {
    std::shared_ptr<State> state = std::make_shared<State>();
    Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { state->Set(std::unexpected<Error>(kBrokenPromise)); }
  };
  std::shared_ptr<Owner> owner_;
};

template <typename T>
class Future {
 public:
  Future() = default;

  // Waits for the result; a cancelled context returns its failure at once.
  Result<T> Get(const Context& ctx) const {
    if (!state_) return Fail("future has no promise");
    std::unique_lock lock(state_->mu);
    if (!state_->result) {
      if (Error err = ctx.Err()) return Fail(err);
      ctx.Wait(state_->cv, lock, [&] { return state_->result.has_value(); });
      if (!state_->result)
        return Fail(ctx.Err() ? ctx.Err() : Error("future wait ended"));
    }
    return *state_->result;
  }

  // True once the result is there.
  bool Ready() const {
    if (!state_) return false;
    std::scoped_lock lock(state_->mu);
    return state_->result.has_value();
  }

 private:
  friend class Promise<T>;
  using State = typename Promise<T>::State;
  explicit Future(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace base
