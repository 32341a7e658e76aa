#include "internal/versions/local_install_service.hpp"

#include <utility>

#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/operations/manager.hpp"
#include "internal/versions/rules.hpp"

namespace kestrune::versions {

namespace {

constexpr double kStartProgress = 0.05;
constexpr double kUnpackShare = 0.85;

operations::Operation NewInstallOperation(const std::string& op_id,
                                          const std::string& id,
                                          const std::string& name,
                                          base::Time now) {
  operations::Operation op;
  op.id = op_id;
  op.type = std::string(kInstallOperationType);
  op.resource_id = id;
  op.title = "Installing Vintage Story " + name;
  op.title_key = std::string(kInstallingTitleKey);
  op.title_params = {{std::string(operations::kTitleParamName), name}};
  op.status = std::string(operations::kStatusRunning);
  op.progress = kStartProgress;
  op.created_at = now;
  op.started_at = now;
  return op;
}

}  // namespace

LocalInstallService::LocalInstallService(Ports ports)
    : ports_(std::move(ports)) {}

base::Result<operations::Operation> LocalInstallService::InstallLocal(
    const base::Context& ctx, const LocalInstallRequest& request) {
  InstallRuntime& runtime = *ports_.runtime;
  KST_TRY(runtime.Gate().Begin());
  base::ScopeExit admission([&gate = runtime.Gate()] { gate.End(); });

  KST_ASSIGN(const std::string id, ValidateId(request.id));
  std::string name(base::TrimSpace(request.name));
  if (name.empty()) name = id;
  if (base::TrimSpace(request.source_path).empty()) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Select a game archive or directory"));
  }
  KST_ASSIGN(const bool replace, ports_.query->EnsureMissing(ctx, id));

  const operations::Operation created =
      NewInstallOperation(runtime.NewId(), id, name, runtime.Now());
  LocalInstallRequest work_request = request;
  work_request.id = id;
  work_request.name = name;
  base::Result<operations::Future<LocalInstallResult>> started =
      runtime.Operations().Start<LocalInstallResult>(
          ctx, created, OperationKey(id),
          [this, created, work_request, replace](const base::Context& wctx) {
            return Run(wctx, created, work_request, replace);
          });
  if (!started) {
    return base::Fail(InstallRuntime::StartFailure(started.error()));
  }

  base::Result<LocalInstallResult> result = started->Get(ctx);
  if (result) return result->operation;
  if (ctx.Done()) {
    // The manager's Cancel waits until the worker has cleaned up; a worker
    // that finished meanwhile leaves nothing to cancel.
    (void)runtime.Operations().Cancel(created.id);
    return base::Fail(CancellationOf(ctx));
  }
  return base::Fail(result.error());
}

base::Result<LocalInstallResult> LocalInstallService::Run(
    const base::Context& ctx, operations::Operation op,
    const LocalInstallRequest& request, bool replace) {
  InstallRuntime& runtime = *ports_.runtime;
  const std::string target = runtime.Files().VersionPath(request.id);
  operations::CheckpointThrottle throttle;
  (void)throttle.Due();  // the first checkpoint comes one interval in
  const ProgressFunc progress = [&](int64_t done, int64_t total) {
    if (total > 0) {
      op.progress = kStartProgress + kUnpackShare * static_cast<double>(done) /
                                         static_cast<double>(total);
    }
    op.current_bytes = done;
    op.total_bytes = total;
    op.bytes_per_second = 0;
    runtime.Operations().Publish(operations::kEventProgress, op);
    if (throttle.Due()) runtime.Operations().Persist(op);
  };

  base::Result<InstalledFiles> files = ports_.local_installer->Install(
      ctx, request.source_path, target, request.executable_relative_path,
      request.expected_sha256, progress);
  const base::Time installed_at = runtime.Now();
  op.finished_at = installed_at;
  if (!files) {
    if (base::IsCancellation(files.error())) {
      return base::Fail(
          runtime.CancelInstall("", target, request.id, op, files.error()));
    }
    base::Error cause = runtime.FailAndClean(
        op, target, request.id, files.error(), errs::kArchiveInvalid);
    return base::Fail(errs::New(
        InstallRuntime::ErrorCode(files.error(), errs::kArchiveInvalid),
        "Failed to install the game version", cause));
  }
  if (ctx.Done()) {
    return base::Fail(
        runtime.CancelInstall("", target, request.id, op, CancellationOf(ctx)));
  }
  if (base::Status marked = runtime.Files().WriteMarker(target, request.id);
      !marked) {
    return base::Fail(runtime.FailAndClean(
        op, target, request.id, marked.error(), errs::kFilePermissionDenied));
  }

  GameVersion version;
  version.id = request.id;
  version.name = request.name;
  version.channel = std::string(kChannelUnknown);
  version.platform = ports_.platform;
  version.architecture = ports_.architecture;
  version.installation_dir = target;
  version.executable_path = files->executable_path;
  version.status = std::string(kStatusInstalled);
  version.installed_at = installed_at;
  version.verified_at = installed_at;
  version.size_bytes = files->size_bytes;
  if (base::Status recorded = Record(ctx, version, replace); !recorded) {
    if (base::IsCancellation(recorded.error())) {
      return base::Fail(
          runtime.CancelInstall("", target, request.id, op, recorded.error()));
    }
    return base::Fail(runtime.FailAndClean(
        op, target, request.id, recorded.error(), errs::kFilePermissionDenied));
  }

  op.status = std::string(operations::kStatusCompleted);
  op.progress = 1.0;
  op.total_bytes = files->size_bytes;
  op.current_bytes = files->size_bytes;
  runtime.Operations().SaveBestEffort(op, operations::kEventCompleted);
  return LocalInstallResult{op, version};
}

base::Status LocalInstallService::Record(const base::Context& ctx,
                                         const GameVersion& version,
                                         bool replace) {
  if (replace) return ports_.repository->UpdateVersion(ctx, version);
  return ports_.repository->SaveVersion(ctx, version);
}

}  // namespace kestrune::versions
