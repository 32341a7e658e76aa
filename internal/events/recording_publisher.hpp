// A Publisher that keeps every event, for tests of the services that publish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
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
    {
      std::scoped_lock lock(mu_);
      events_.push_back({std::string(event), std::move(payload)});
    }
    published_.notify_all();
  }

  // Waits until an event that `match` accepts has been published (earlier
  // ones count); false when none came within `limit`.
  bool WaitFor(const std::function<bool(const RecordedEvent&)>& match,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return published_.wait_for(lock, limit, [&] {
      for (const RecordedEvent& e : events_) {
        if (match(e)) return true;
      }
      return false;
    });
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
  std::condition_variable published_;
  std::vector<RecordedEvent> events_;
};

}  // namespace kestrune::events
