// The news service's storage port.
#pragma once

#include <optional>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/news/state.hpp"

namespace kestrune::news {

class StateRepository {
 public:
  virtual ~StateRepository();
  // nullopt (and no failure) before the first save.
  virtual base::Result<std::optional<State>> LoadNewsState(
      const base::Context& ctx) = 0;
  virtual base::Status SaveNewsState(const base::Context& ctx,
                                     const State& state) = 0;
};

}  // namespace kestrune::news
