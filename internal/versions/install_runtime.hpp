// The operation bookkeeping every game-version install shares: failing an
// install operation, cancelling it, and removing what it left behind. Only
// the install's own worker calls it, with the worker's copy of the record.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/operation.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::versions {

class InstallRuntime {
 public:
  struct Ports {
    Filesystem* filesystem = nullptr;
    mutations::MutationGate* gate = nullptr;
    operations::Manager* operations = nullptr;
    std::function<base::Time()> now = base::Now;
    std::function<std::string()> new_id;
  };

  explicit InstallRuntime(Ports ports);

  // "CHECKSUM_MISMATCH" when the error's text mentions a checksum (any
  // case), else `fallback`.
  static std::string ErrorCode(const base::Error& err,
                               std::string_view fallback);

  // Why an install's operation could not start: another install of the
  // same version is running ("This game version is already being
  // installed"), or the manager's own failure.
  static base::Error StartFailure(const base::Error& err);

  // Marks the operation failed with ErrorCode(err, fallback) and the error's
  // text; saves it and sends "operation:failed" (best effort).
  void Fail(operations::Operation& op, const base::Error& err,
            std::string_view fallback);

  // Removes the download (when a path is given), then ends the operation as
  // cancelled. Returns the cancellation (`cancelled`), or the clean-up
  // failure after failing the operation with it.
  base::Error Cancel(const std::string& download_path,
                     operations::Operation& op, const base::Error& cancelled);
  // Removes the install target of `id` first, then Cancel.
  base::Error CancelInstall(const std::string& download_path,
                            const std::string& target, std::string_view id,
                            operations::Operation& op,
                            const base::Error& cancelled);
  // Records the operation as cancelled, deletes it and sends only
  // "operation:removed". Runs with a context that is never cancelled.
  base::Error FinishCancellation(operations::Operation& op,
                                 const base::Error& cancelled);
  // Removes the install target, then fails the operation with `err`;
  // returns `err`, or the removal failure (recorded with
  // FILE_PERMISSION_DENIED) when the target could not be removed.
  base::Error FailAndClean(operations::Operation& op, const std::string& target,
                           std::string_view id, const base::Error& err,
                           std::string_view fallback);

  Filesystem& Files() const { return *ports_.filesystem; }
  mutations::MutationGate& Gate() const { return *ports_.gate; }
  operations::Manager& Operations() const { return *ports_.operations; }
  base::Time Now() const { return ports_.now(); }
  std::string NewId() const { return ports_.new_id(); }

 private:
  Ports ports_;
};

// The failure to hand back for a cancelled install: the context's own
// error, or kCanceled when the context has none yet.
base::Error CancellationOf(const base::Context& ctx);

}  // namespace kestrune::versions
