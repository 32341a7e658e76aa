#include "internal/versions/install_runtime.hpp"

#include <utility>

#include "internal/errs/errs.hpp"

namespace kestrune::versions {

InstallRuntime::InstallRuntime(Ports ports) : ports_(std::move(ports)) {}

std::string InstallRuntime::ErrorCode(const base::Error& err,
                                      std::string_view fallback) {
  if (base::ToLower(err.Text()).find("checksum") != std::string::npos) {
    return std::string(errs::kChecksumMismatch);
  }
  if (errs::IsDiskFull(err)) return std::string(errs::kInsufficientDiskSpace);
  return std::string(fallback);
}

base::Error InstallRuntime::StartFailure(const base::Error& err) {
  if (base::Is(err, operations::kErrOperationKeyActive)) {
    return errs::New(errs::kGameVersionAlreadyInstalled,
                     "This game version is already being installed");
  }
  return err;
}

void InstallRuntime::Fail(operations::Operation& op, const base::Error& err,
                          std::string_view fallback) {
  op.finished_at = ports_.now();
  op.bytes_per_second = 0;
  op.status = std::string(operations::kStatusFailed);
  op.error_code = ErrorCode(err, fallback);
  op.error_message = err.Text();
  ports_.operations->SaveBestEffort(op, operations::kEventFailed);
}

base::Error InstallRuntime::Cancel(const std::string& download_path,
                                   operations::Operation& op,
                                   const base::Error& cancelled) {
  if (!download_path.empty()) {
    if (base::Status removed = ports_.filesystem->RemoveDownload(download_path);
        !removed) {
      Fail(op, removed.error(), errs::kFilePermissionDenied);
      return removed.error();
    }
  }
  return FinishCancellation(op, cancelled);
}

base::Error InstallRuntime::CancelInstall(const std::string& download_path,
                                          const std::string& target,
                                          std::string_view id,
                                          operations::Operation& op,
                                          const base::Error& cancelled) {
  if (base::Status removed = ports_.filesystem->RemoveInstallTarget(target, id);
      !removed) {
    Fail(op, removed.error(), errs::kFilePermissionDenied);
    return removed.error();
  }
  return Cancel(download_path, op, cancelled);
}

base::Error InstallRuntime::FinishCancellation(operations::Operation& op,
                                               const base::Error& cancelled) {
  op.status = std::string(operations::kStatusCancelled);
  op.finished_at = ports_.now();
  op.bytes_per_second = 0;
  const base::Context never = base::Context::Background();
  if (base::Status saved = ports_.operations->Save(never, op, ""); !saved) {
    return saved.error();
  }
  if (base::Status deleted = ports_.operations->Delete(never, op.id);
      !deleted) {
    return deleted.error();
  }
  ports_.operations->Publish(operations::kEventRemoved,
                             operations::RemovedPayload(op.id));
  return cancelled;
}

base::Error InstallRuntime::FailAndClean(operations::Operation& op,
                                         const std::string& target,
                                         std::string_view id,
                                         const base::Error& err,
                                         std::string_view fallback) {
  if (base::Status removed = ports_.filesystem->RemoveInstallTarget(target, id);
      !removed) {
    Fail(op, removed.error(), errs::kFilePermissionDenied);
    return removed.error();
  }
  Fail(op, err, fallback);
  return err;
}

base::Error CancellationOf(const base::Context& ctx) {
  base::Error err = ctx.Err();
  return err ? err : base::kCanceled;
}

}  // namespace kestrune::versions
