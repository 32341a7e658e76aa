// The process-wide structured logger every package writes through, as Go's
// log/slog default logger: a level, a message and key/value attributes. The
// platform logging package installs the handler that renders and stores
// records; until then records are dropped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"

namespace base::log {

// Numeric levels as slog's: debug -4, info 0, warn 4, error 8.
enum Level : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

using Value =
    std::variant<std::string, int64_t, uint64_t, double, bool, Duration, Error>;

struct Attr {
  Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, std::string_view v)
      : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, const char* v)
      : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v) {}
  Attr(std::string k, int v) : key(std::move(k)), value(int64_t{v}) {}
  Attr(std::string k, long v) : key(std::move(k)), value(int64_t{v}) {}
  Attr(std::string k, long long v) : key(std::move(k)), value(int64_t{v}) {}
  Attr(std::string k, unsigned v) : key(std::move(k)), value(uint64_t{v}) {}
  Attr(std::string k, unsigned long v)
      : key(std::move(k)), value(uint64_t{v}) {}
  Attr(std::string k, unsigned long long v)
      : key(std::move(k)), value(uint64_t{v}) {}
  Attr(std::string k, double v) : key(std::move(k)), value(v) {}
  Attr(std::string k, Duration v) : key(std::move(k)), value(v) {}
  template <typename Rep, typename Period>
  Attr(std::string k, std::chrono::duration<Rep, Period> v)
      : key(std::move(k)), value(std::chrono::duration_cast<Duration>(v)) {}
  Attr(std::string k, Error v) : key(std::move(k)), value(std::move(v)) {}

  std::string key;
  Value value;
};

// The plain text of a value: texts unchanged, integers in decimal, booleans
// as true/false, durations as FormatDuration, errors by their text.
std::string ValueText(const Value& value);

// The attributes that describe a failure in a record: "error", then those
// the first payload in its chain (searched as base::As searches) supplies
// of itself, if any does.
std::vector<Attr> FailureAttrs(const base::Error& err);

struct Record {
  Time time;
  int level = kInfo;
  std::string message;
  std::vector<Attr> attrs;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void Handle(const Record& record) = 0;
};

// Installs the process-wide handler (null restores the fallback).
void SetHandler(std::shared_ptr<Handler> handler);

void Log(int level, std::string message, std::vector<Attr> attrs = {});
inline void Debug(std::string message, std::vector<Attr> attrs = {}) {
  Log(kDebug, std::move(message), std::move(attrs));
}
inline void Info(std::string message, std::vector<Attr> attrs = {}) {
  Log(kInfo, std::move(message), std::move(attrs));
}
inline void Warn(std::string message, std::vector<Attr> attrs = {}) {
  Log(kWarn, std::move(message), std::move(attrs));
}
inline void Error(std::string message, std::vector<Attr> attrs = {}) {
  Log(kError, std::move(message), std::move(attrs));
}

}  // namespace base::log
