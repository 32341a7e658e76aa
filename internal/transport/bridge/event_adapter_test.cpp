/*
 * Publishes through an EventAdapter into a sink that records what it receives, then compares event
 * names, JSON texts and order, first from one thread and then from four at once.
 */
#include "internal/transport/bridge/event_adapter.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::bridge {
namespace {

class RecordingSink : public EventSink {
 public:
  void Emit(std::string_view event, std::string payload_json) override {
    // Publish calls Emit without holding the adapter's lock, so the sink has to guard its own
    // list.
    std::scoped_lock lock(mu);
    seen.emplace_back(std::string(event), std::move(payload_json));
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> seen;
};

TEST(EventAdapterTest, ForwardsInPublishOrderToTheAttachedSink) {
  EventAdapter adapter;
  adapter.Publish("dropped", 1);  // nothing attached yet
  auto sink = std::make_shared<RecordingSink>();
  adapter.Attach(sink);
  adapter.Publish("navigation:mouse", -1);
  adapter.Publish("logs:append", "line \xff");
  adapter.Publish("operation:updated", base::json::Json{{"id", "op"}});
  adapter.Detach(sink.get());
  adapter.Publish("after-detach", 2);

  using Seen = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sink->seen, (Seen{{"navigation:mouse", "-1"},
                              {"logs:append", "\"line \xef\xbf\xbd\""},
                              {"operation:updated", R"({"id":"op"})"}}));
}

TEST(EventAdapterTest, EachPublisherThreadKeepsItsOwnOrder) {
  EventAdapter adapter;
  auto sink = std::make_shared<RecordingSink>();
  adapter.Attach(sink);
  constexpr int kPerThread = 500;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&adapter, t] {
      for (int i = 0; i < kPerThread; ++i) {
        adapter.Publish("e" + std::to_string(t), i);
      }
    });
  }
  // Destroying a jthread joins it, so all 2000 events are recorded before the list is read without
  // a lock.
  threads.clear();
  std::vector<int> next(4, 0);
  for (const auto& [event, payload] : sink->seen) {
    int t = event[1] - '0';
    // Events of different threads may interleave freely, but "e2" must carry 0, 1, 2 and so on, so
    // each payload is compared with that thread's next expected number.
    EXPECT_EQ(std::stoi(payload), next[t]++);
  }
  EXPECT_EQ(next, std::vector<int>(4, kPerThread));
}

}  // namespace
}  // namespace kestrune::bridge
