/*
 * Finds game data folders and imports one as a new instance through a background operation. Start
 * inspects the source, builds a queued operation record and hands the manager a closure with its
 * own copies of the request, the candidate and the record. The closure runs Import, which checks
 * the target and the disk space, has the creator copy the files into the new folder, and then
 * reconciles the mods. Import updates progress on the closure's record, and the closure settles
 * the final status from its result.
 */
#include "internal/instances/migration.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::instances {

MigrationStorage::~MigrationStorage() = default;
MigrationDiskSpace::~MigrationDiskSpace() = default;

namespace {

constexpr int64_t kMinimumMargin = 64LL * 1024 * 1024;

base::Error Validation(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

}  // namespace

base::Result<std::vector<MigrationCandidate>> MigrationService::Detect(
    const base::Context& ctx) {
  std::vector<MigrationCandidate> found;
  for (const std::string& path : p_.storage->Discover()) {
    // The context is checked before each folder; a cancellation ends the whole call, while a
    // folder whose inspection fails is merely left out.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    base::Result<MigrationCandidate> candidate = p_.storage->Inspect(path);
    if (candidate) found.push_back(std::move(*candidate));
  }
  return found;
}

base::Result<MigrationCandidate> MigrationService::Inspect(
    const std::string& path) {
  if (base::TrimSpace(path).empty()) {
    return base::Fail(Validation("Select a Vintage Story data directory"));
  }
  return p_.storage->Inspect(path);
}

base::Result<operations::Operation> MigrationService::Start(
    const base::Context& ctx, MigrationImportRequest request) {
  // A source that fails inspection is refused here, before an operation exists; the candidate also
  // supplies the total that progress is measured against.
  KST_ASSIGN(MigrationCandidate candidate, Inspect(request.source_path));
  if (base::TrimSpace(request.game_version_id).empty()) {
    return base::Fail(Validation("Select an installed game version"));
  }
  operations::Operation operation;
  operation.id = p_.new_id();
  operation.type = std::string(kMigrationOperationType);
  operation.title = "Importing Vintage Story data";
  operation.title_key = std::string(kMigrationTitleKey);
  operation.status = std::string(operations::kStatusQueued);
  operation.total_bytes = candidate.total_bytes;
  operation.created_at = p_.now();
  operations::Manager* manager = p_.operations;
  // The captures outlive this call, so the request, candidate and record are held by value;
  // mutable lets the worker change its own record, while the caller gets back the queued one. The
  // service and the manager are held by pointer and must live until the work ends.
  operations::Work<Instance> work =
      [this, manager, request = std::move(request),
       candidate = std::move(candidate), operation](
          const base::Context& worker_ctx) mutable -> base::Result<Instance> {
    operation.status = std::string(operations::kStatusRunning);
    operation.started_at = p_.now();
    manager->SaveBestEffort(operation, operations::kEventUpdated);
    base::Result<Instance> imported =
        Import(worker_ctx, request, candidate, operation);
    operation.finished_at = p_.now();
    if (imported) {
      operation.status = std::string(operations::kStatusCompleted);
      operation.progress = 1.0;
      manager->SaveBestEffort(operation, operations::kEventCompleted);
    } else if (base::IsCancellation(imported.error())) {
      operation.status = std::string(operations::kStatusCancelled);
      manager->SaveBestEffort(operation, operations::kEventUpdated);
    } else {
      operation.status = std::string(operations::kStatusFailed);
      // Only a full disk has its own code; other failures are recorded as kValidationError, with
      // the original text in error_message.
      operation.error_code = std::string(errs::IsDiskFull(imported.error())
                                             ? errs::kInsufficientDiskSpace
                                             : errs::kValidationError);
      operation.error_message = imported.error().Text();
      manager->SaveBestEffort(operation, operations::kEventFailed);
    }
    return imported;
  };
  KST_TRY(manager->Start<Instance>(
      ctx, operation, kMigrationOperationKey, std::move(work)));
  return operation;
}

base::Result<Instance> MigrationService::Import(
    const base::Context& ctx, const MigrationImportRequest& request,
    const MigrationCandidate& candidate, operations::Operation& operation) {
  std::string instances_dir = p_.data_root + "/instances";
  KST_TRY(p_.storage->ValidateTarget(candidate.path, instances_dir));
  KST_ASSIGN(int64_t available, p_.disk_space->Available(instances_dir));
  // The margin is 5% of the data but at least 64 MiB. For 2000 MiB it is 100 MiB, so 2100 MiB must
  // be free; for 100 MiB it is 64 MiB, so 164 MiB must be.
  int64_t margin = std::max(kMinimumMargin, candidate.total_bytes / 20);
  // Signed: a volume with less free space than the margin always fails.
  if (candidate.total_bytes > available - margin) {
    return base::Fail(
        Validation("Not enough free disk space to import the data"));
  }

  operations::Manager* manager = p_.operations;
  MigrationProgressFunc progress = [&](const MigrationCopyProgress& copied) {
    operation.current_bytes = copied.bytes;
    // With a zero total the share stays as it was, avoiding a division by zero; the cap at 1.0
    // covers a source that grew after its inspection.
    if (operation.total_bytes > 0) {
      operation.progress =
          std::min(1.0, static_cast<double>(copied.bytes) /
                            static_cast<double>(operation.total_bytes));
    }
    operation.title_params = {{std::string(operations::kTitleParamFiles),
                               std::to_string(copied.files)},
                              {std::string(operations::kTitleParamTotalFiles),
                               std::to_string(candidate.total_files)}};
    manager->Publish(operations::kEventProgress, operation);
    manager->Persist(operation);
  };
  CreateInput input;
  input.name = request.name;
  input.description = request.description;
  input.game_version_id = request.game_version_id;
  input.game_client = std::string(kVanilla);
  input.importing = true;
  KST_ASSIGN(
      Instance instance,
      p_.creator(ctx, std::move(input),
                 [&](const base::Context& copy_ctx, const std::string& folder) {
                   MigrationCopyResult discarded;
                   return p_.storage->Copy(copy_ctx, candidate.path, folder,
                                           progress, discarded);
                 }));
  // The instance id is known only once the creator returns, so progress records sent during the
  // copy carry no resource_id.
  operation.resource_id = instance.id;
  manager->Persist(operation);
  // Reconciling comes after the copy, and its warnings are logged without failing the import.
  if (p_.reconcile) {
    std::vector<std::string> warnings = p_.reconcile(ctx, instance.id);
    if (!warnings.empty()) {
      base::log::Info(
          "Vintage Story data imported with warnings",
          {{"instanceId", instance.id},
           {"warningCount", static_cast<int64_t>(warnings.size())}});
    }
  }
  return instance;
}

}  // namespace kestrune::instances
