// A Publisher that keeps every event, for tests of the services that publish.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/events/publisher.hpp"

namespace kestrune::events {

struct RecordedEvent {
  std::string name;
  Payload payload;
};

class RecordingPublisher final : public Publisher {
 public:
  void Publish(std::string_view event, Payload payload) override {
    std::scoped_lock lock(mu_);
    events_.push_back({std::string(event), std::move(payload)});
  }

  // A copy of everything published so far, in order.
  std::vector<RecordedEvent> Events() const {
    std::scoped_lock lock(mu_);
    return events_;
  }

  // The names only, in order.
  std::vector<std::string> Names() const {
    std::scoped_lock lock(mu_);
    std::vector<std::string> names;
    names.reserve(events_.size());
    for (const RecordedEvent& e : events_) names.push_back(e.name);
    return names;
  }

  void Clear() {
    std::scoped_lock lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
};

}  // namespace kestrune::events
