// Captures the records of base::log while it lives, for tests that check
// what a package logs.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace testsupport {

class LogRecorder {
 public:
  LogRecorder() : sink_(std::make_shared<Sink>()) {
    base::log::SetHandler(sink_);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;
  ~LogRecorder() { base::log::SetHandler(nullptr); }

  std::vector<base::log::Record> Records() const {
    std::scoped_lock lock(sink_->mu);
    return sink_->records;
  }

  // Whether a record with this level and message was captured.
  bool Contains(int level, std::string_view message) const {
    std::scoped_lock lock(sink_->mu);
    for (const base::log::Record& r : sink_->records) {
      if (r.level == level && r.message == message) return true;
    }
    return false;
  }

 private:
  struct Sink : base::log::Handler {
    void Handle(const base::log::Record& record) override {
      std::scoped_lock lock(mu);
      records.push_back(record);
    }
    mutable std::mutex mu;
    std::vector<base::log::Record> records;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport
