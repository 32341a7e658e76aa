// Scoped holds of the snapshot service: a staging folder removed unless
// handed on. Internal to the package.
#pragma once

#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/log.hpp"

namespace kestrune::snapshots::detail {

inline constexpr char kReservationMarker[] = "snapshot-reservation";
inline constexpr char kBusyMessage[] =
    "Wait for the running operation on this instance to finish";

// A staging folder that `owner.Discard` removes when the scope ends unless
// it was handed on; a failed removal is logged with `failure`, as the
// caller already has its own outcome to report.
template <typename Owner>
class StagingFolder {
 public:
  StagingFolder(Owner& owner, std::string instance_id, const char* failure)
      : owner_(owner),
        instance_id_(std::move(instance_id)),
        failure_(failure) {}
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() { Remove(); }

  void Set(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  // The folder took its final name, or another owner removes it.
  void HandedOver() { path_.clear(); }
  void Remove() {
    if (path_.empty()) return;
    if (base::Status removed = owner_.Discard(path_); !removed) {
      base::log::Warn(
          failure_, {{"instanceId", instance_id_}, {"error", removed.error()}});
    }
    path_.clear();
  }

 private:
  Owner& owner_;
  std::string instance_id_;
  const char* failure_;
  std::string path_;
};

}  // namespace kestrune::snapshots::detail
