// The narrow ports through which other packages drive rich presence: the
// launch reports games starting and stopping, the page connects it and
// switches it on or off. `Service` provides both. No call fails: the
// service logs what goes wrong.
#pragma once

#include "base/context.hpp"

namespace kestrune::presence {

class GameNotifier {
 public:
  virtual ~GameNotifier();
  virtual void GameStarted() = 0;
  virtual void GameStopped() = 0;
};

class Controls {
 public:
  virtual ~Controls();
  virtual void Connect(const base::Context& ctx) = 0;
  virtual void SetEnabled(const base::Context& ctx, bool enabled) = 0;
};

}  // namespace kestrune::presence
