/*
 * Hands published events to the attached sink, which can be swapped or removed from another thread
 * at any time.
 */
#include "internal/transport/bridge/event_adapter.hpp"

#include "base/json.hpp"

namespace kestrune::bridge {

void EventAdapter::Publish(std::string_view event, events::Payload payload) {
  std::shared_ptr<EventSink> sink = Current();
  // Current returned its own reference, so Emit runs without the lock and the sink outlives a
  // concurrent Detach.
  if (!sink) return;
  // Invalid UTF-8 in a payload is replaced, never thrown.
  sink->Emit(event, base::json::Dump(payload));
}

void EventAdapter::Attach(std::shared_ptr<EventSink> sink) {
  std::scoped_lock lock(mu_);
  sink_ = std::move(sink);
}

void EventAdapter::Detach(const EventSink* sink) {
  std::scoped_lock lock(mu_);
  if (sink_.get() == sink) sink_.reset();
}

std::shared_ptr<EventSink> EventAdapter::Current() const {
  std::scoped_lock lock(mu_);
  return sink_;
}

}  // namespace kestrune::bridge
