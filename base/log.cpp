/*
 * Passes log records to one process-wide handler and turns attribute values into text. Log stamps
 * the time, takes its own reference to the current handler under a shared lock and calls it after
 * the lock is released; SetHandler swaps the handler under the exclusive lock. FailureAttrs builds
 * the attributes of an error by walking its causes and joined errors.
 */
#include "base/log.hpp"

#include <mutex>
#include <shared_mutex>

namespace base::log {

namespace {

std::shared_mutex& HandlerMutex() {
  static std::shared_mutex mu;
  return mu;
}

// Callers must hold HandlerMutex while they use the reference. The pointer is allocated and never
// freed, so it stays usable while other static objects are destroyed at exit.
std::shared_ptr<Handler>& CurrentHandler() {
  static auto* handler = new std::shared_ptr<Handler>();
  return *handler;
}

std::string FormatDouble(double v) { return fmt::format("{}", v); }

}  // namespace

std::string ValueText(const Value& value) {
  struct Visitor {
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return FormatDouble(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(Duration v) const { return FormatDuration(v); }
    // Qualified, because plain Error in this namespace names the logging function.
    std::string operator()(const base::Error& v) const {
      return v ? v.Text() : "<nil>";
    }
  };
  return std::visit(Visitor{}, value);
}

namespace {

// Searches depth first: the error itself, then its cause, then the joined errors in order. True
// stops the whole search, so attributes of two payloads are never mixed.
bool AppendFirstPayloadAttrs(const base::Error& err, std::vector<Attr>& attrs) {
  if (!err) return false;
  if (err.AppendPayloadLogAttrs(attrs)) return true;
  if (AppendFirstPayloadAttrs(err.Cause(), attrs)) return true;
  for (const base::Error& joined : err.Joined()) {
    if (AppendFirstPayloadAttrs(joined, attrs)) return true;
  }
  return false;
}

}  // namespace

std::vector<Attr> FailureAttrs(const base::Error& err) {
  std::vector<Attr> attrs;
  attrs.emplace_back("error", err);
  AppendFirstPayloadAttrs(err, attrs);
  return attrs;
}

void SetHandler(std::shared_ptr<Handler> handler) {
  std::unique_lock lock(HandlerMutex());
  CurrentHandler() = std::move(handler);
}

void Log(int level, std::string message, std::vector<Attr> attrs) {
  Record record{Now(), level, std::move(message), std::move(attrs)};
  std::shared_ptr<Handler> handler;
  {
    std::shared_lock lock(HandlerMutex());
    // The copy keeps the handler alive if another thread replaces it during Handle. Calls run
    // outside the lock, so several threads may be in Handle at once and a handler must guard its
    // own state.
    handler = CurrentHandler();
  }
  // Without a handler records are dropped: only the logging package knows
  // how to redact them, and nothing unredacted may reach a stream.
  if (handler) handler->Handle(record);
}

}  // namespace base::log
