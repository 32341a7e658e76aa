// The event adapter: the one implementation of the domain's Publisher port.
// Every published event goes, under its own name and with its payload as
// JSON, to whichever transport is attached (the window's web view, or the
// test host's WebSocket).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/events/publisher.hpp"

namespace kestrune::bridge {

// A transport's side of event delivery. Emit is called from any thread and
// must only queue: it delivers events in the order of its calls.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Emit(std::string_view event, std::string payload_json) = 0;
};

class EventAdapter final : public events::Publisher {
 public:
  // Events published while no transport is attached are dropped: the page
  // cannot be listening yet.
  void Publish(std::string_view event, events::Payload payload) override;

  // Routes events to `sink` from now on, replacing any earlier sink.
  void Attach(std::shared_ptr<EventSink> sink);
  // Stops routing to `sink` when it is the attached one.
  void Detach(const EventSink* sink);

 private:
  std::shared_ptr<EventSink> Current() const;

  mutable std::mutex mu_;  // guards sink_ only
  std::shared_ptr<EventSink> sink_;
};

}  // namespace kestrune::bridge
