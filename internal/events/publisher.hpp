// The one way domain services tell the interface that something happened.
// The bridge's event adapter forwards every event under its own name.
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace kestrune::events {

// An event's payload as the interface receives it. Each publisher builds the
// exact keys its event promises; a JSON value carries any of them.
using Payload = base::json::Json;

class Publisher {
 public:
  virtual ~Publisher();
  // Never blocks on the interface and never fails: an event that cannot be
  // delivered is dropped by the adapter, not reported to the publisher.
  virtual void Publish(std::string_view event, Payload payload) = 0;
};

}  // namespace kestrune::events
