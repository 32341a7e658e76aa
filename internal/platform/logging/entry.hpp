// One rendered log line as the ring keeps it, and the ring itself.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace kestrune::platform::logging {

// "DEBUG" (-4 and below), "INFO" (-3 to 0), "WARN" (1 to 4), "ERROR" (5 up).
std::string_view LevelString(int level);

struct Entry {
  base::Time time;      // shown in the machine's local time zone
  std::string level;    // a LevelString name
  std::string message;  // rendered, escaped and redacted

  // The console form with colour escapes: stderr, the ring's line view and
  // the interface's log console.
  std::string Line() const;
  // The plain form of the log file: "time | LEVEL | message".
  std::string Plain() const;

  // The same, appended to `out` (the hot path reuses one buffer).
  void AppendLine(std::string& out) const;
  void AppendPlain(std::string& out) const;
};

// Serialised as {"time", "level", "message"}; the time in RFC 3339 with
// nanoseconds and the local offset.
void to_json(nlohmann::json& j, const Entry& entry);

// "2026-12-27 08:05:09.042": local time, milliseconds truncated.
std::string FormatLocalTime(base::Time t);

// A fixed-capacity store of the newest entries, oldest first. Slots are
// allocated once; an append reuses the slot's buffers.
class RingBuffer {
 public:
  explicit RingBuffer(int size);

  // Overwrites the oldest entry once the ring is full.
  void Append(const Entry& entry);
  std::vector<Entry> Snapshot() const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<Entry> items_;
  int start_ = 0;
  int count_ = 0;
};

}  // namespace kestrune::platform::logging
