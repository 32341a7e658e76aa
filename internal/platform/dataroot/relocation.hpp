// The first run's side of a data-folder move: checking the target, staging
// the copy, recording it and handing over to a new launcher process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/dataroot/marker.hpp"
#include "internal/settings/data_root_service.hpp"

namespace kestrune::platform::dataroot {

class Manager;

// Every failure to create, examine or write into a move's target wraps this.
extern const base::Error
    kErrTargetNotWritable;  // "data folder target is not writable"

using ProgressFunc = std::function<void(int64_t copied, int64_t total)>;

// True when `path` is `folder` or lies inside it, comparing path elements
// without regard to letter case.
bool IsSubpath(const std::string& path, const std::string& folder);

// The rules a move's target must meet, against the current data folder.
base::Status ValidateTarget(const std::string& current,
                            const std::string& target);

// Whether `target`/`owner_file` holds exactly `staging`.
base::Result<bool> RelocationTargetOwned(const std::string& target,
                                         const std::string& owner_file,
                                         const std::string& staging);

// The data-folder service runs it as its prepared move.
class Relocation final : public settings::Relocation {
 public:
  Relocation(const Manager* manager, Marker marker)
      : manager_(manager), marker_(std::move(marker)) {}

  // Copies, records the copy as complete and starts the new launcher. Any
  // failure rolls the move back and records the error.
  base::Status Run(const base::Context& ctx,
                   const ProgressFunc& progress) override;

  const Marker& marker() const { return marker_; }

 private:
  base::Status RunSteps(const base::Context& ctx, const ProgressFunc& progress,
                        std::string* recorded);
  void CleanupFailed(const base::Error& err);

  const Manager* manager_;
  Marker marker_;
};

// Bytes of the regular files in the folder's tree, leaving out the excluded
// names directly inside it.
base::Result<int64_t> TotalSizeContext(const base::Context& ctx,
                                       const std::string& folder);

// Copies the tree in parallel (one file per processor at most), recreating
// links, skipping devices, pipes and sockets, syncing every file, and
// reporting bytes as they are copied.
base::Status CopyDataContext(const base::Context& ctx,
                             const std::string& source,
                             const std::string& destination,
                             const ProgressFunc& progress);

// Creates the target when missing; returns whether it did.
base::Result<bool> EnsureTargetWritable(const std::string& target);

}  // namespace kestrune::platform::dataroot
