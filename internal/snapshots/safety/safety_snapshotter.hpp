// The port through which a service asks for an automatic snapshot of an
// instance before a change that can destroy part of it. Any failure means
// the change must not start. It lives in a leaf target of its own so that
// the services asking for snapshots (instances, mods) and the snapshot
// service they reach depend on it without depending on each other.
#pragma once

#include <functional>
#include <utility>
#include <map>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::snapshots {

class SafetySnapshotter {
 public:
  virtual ~SafetySnapshotter();
  virtual base::Status Create(
      const base::Context& ctx, std::string_view instance_id,
      std::string_view reason,
      const std::map<std::string, std::string>& context) = 0;
};

// A SafetySnapshotter that calls a function of the same shape.
class SafetySnapshotterFunc final : public SafetySnapshotter {
 public:
  using Func = std::function<base::Status(
      const base::Context&, std::string_view, std::string_view,
      const std::map<std::string, std::string>&)>;

  explicit SafetySnapshotterFunc(Func func) : func_(std::move(func)) {}

  base::Status Create(
      const base::Context& ctx, std::string_view instance_id,
      std::string_view reason,
      const std::map<std::string, std::string>& context) override {
    return func_(ctx, instance_id, reason, context);
  }

 private:
  Func func_;
};

}  // namespace kestrune::snapshots
