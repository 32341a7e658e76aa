// Restoring a snapshot into its instance's folder.
#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "base/fserror.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/scope_exit.hpp"
#include "internal/errs/errs.hpp"
#include "internal/snapshots/holds.hpp"
#include "internal/snapshots/mod_entries.hpp"
#include "internal/snapshots/service.hpp"

namespace kestrune::snapshots {

using detail::kReservationMarker;
using detail::StagingFolder;
using operations::Operation;

// Marks a failed copy of the snapshot's data. PrepareRestoreStaging wraps it and RestoreSnapshot
// looks for it with base::Is to tell that failure from trouble with the staging folder itself,
// which gets another error code.
const base::Error kErrSnapshotDataNotRestored =
    base::Sentinel("snapshot data could not be restored");

// One mod placed in the staging folder.
struct Service::RestoredMod {
  Mod entry;
  std::string display_name;
  // Lies below the staging folder, not the instance folder; RestoredRecords turns it into the path
  // the file has after the swap.
  std::string installed_path;
};

namespace {

constexpr char kRestoreFailure[] = "Could not restore snapshot";
constexpr int kModWorkers = 4;
constexpr char kStagingNotRemoved[] =
    "could not remove the restore staging directory";

// The failure of one mod entry.
struct ModDownloadError {
  Mod mod;
  base::Error cause;
  std::string Text() const {
    return fmt::format("could not restore the mod {} {}: {}",
                       ModDisplayName(mod), mod.version, cause.Text());
  }
  base::Error Unwrap() const { return cause; }
};

const char* ModFolder(bool enabled) {
  return enabled ? "Mods" : "ModsDisabled";
}

void SetTitle(Operation& operation, std::string title, std::string key,
              std::map<std::string, std::string> params = {}) {
  operation.title = std::move(title);
  operation.title_key = std::move(key);
  operation.title_params = std::move(params);
}

}  // namespace

// The text shown to the user when a mod could not be brought back.
std::string ModRestoreMessage(const base::Error& failure) {
  const ModDownloadError* mod = base::As<ModDownloadError>(failure);
  std::string name = mod != nullptr ? ModDisplayName(mod->mod) : "";
  std::string version = mod != nullptr ? mod->mod.version : "";
  const base::Error& cause = mod != nullptr ? mod->cause : failure;
  if (const errs::AppError* app = errs::Find(cause);
      app != nullptr && app->code == errs::kModVersionNotFound) {
    return fmt::format(
        "Snapshot could not be restored. The following mod release is no "
        "longer available: {} {}",
        name, version);
  }
  const errs::AppError* direct = cause.PayloadHere<errs::AppError>();
  return fmt::format(
      "Snapshot could not be restored. Could not download the mod {} {}: {}",
      name, version, direct != nullptr ? direct->message : cause.Text());
}

// Admits the change at the gate, reserves the instance, then checks the manifest before
// RestoreSnapshot touches anything on disk. Both admission and held live until the return, so they
// cover the whole restore, and held, declared later, is let go first.
base::Status Service::Restore(const base::Context& ctx,
                              std::string_view instance_id,
                              std::string_view snapshot_id) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(InstanceRef instance, p_.instances->GetInstance(ctx, instance_id));
  KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc release,
             p_.lock->Guard(instance.id, kReservationMarker, kRunningMessage));
  base::ScopeExit held(std::move(release));
  KST_ASSIGN(std::string folder,
             p_.storage->SnapshotDir(instance.id, snapshot_id));
  base::Result<Manifest> manifest = p_.storage->ReadManifest(folder);
  if (!manifest) {
    // A missing manifest means there is no such snapshot; any other read failure means there is
    // one that cannot be used, and its cause is logged and kept in the error.
    if (base::Is(manifest.error(), base::kErrNotExist)) {
      return base::Fail(
          errs::New(errs::kSnapshotNotFound, "Snapshot not found"));
    }
    base::log::Warn("snapshot manifest could not be read",
                    {{"instanceId", instance.id},
                     {"snapshotId", std::string(snapshot_id)},
                     {"error", manifest.error()}});
    return base::Fail(errs::New(errs::kSnapshotInvalid,
                                "Snapshot is corrupted or incomplete",
                                manifest.error()));
  }
  // The folder was found by the ids asked for, but its manifest names the instance it was taken
  // from. Without this check a snapshot folder put under another instance would replace that
  // instance's files.
  if (manifest->instance_id != instance.id) {
    return base::Fail(
        errs::New(errs::kSnapshotInvalid,
                  "This snapshot does not belong to the selected instance"));
  }
  return RestoreSnapshot(ctx, folder, instance, *manifest);
}

base::Status Service::RestoreSnapshot(const base::Context& ctx,
                                      const std::string& folder,
                                      const InstanceRef& instance,
                                      const Manifest& manifest) {
  // Format 1 snapshots restore files only: their mod entries are not checked, nothing is
  // downloaded, no journal is written and the mod records are not replaced.
  const bool with_mods = manifest.format_version != 1;
  // Everything up to BeginRestore can fail without leaving an operation record or a staging
  // folder, so the mod entries, the size and the free space are checked first.
  if (with_mods) KST_TRY(ValidateMods(manifest.mods, *p_.storage, folder));
  base::Result<int64_t> size = p_.storage->Size(folder);
  if (!size) {
    return base::Fail(errs::New(errs::kSnapshotInvalid,
                                "Snapshot is corrupted or incomplete",
                                size.error()));
  }
  // The staging folder lies beside the instance folder, on its volume.
  KST_TRY(EnsureSpaceAt(*size, base::ParentOf(instance.directory)));

  Operation operation = BeginRestore(ctx, instance, *size);
  // Declared before staging, so on each way out the staging guard ends first and the slot is given
  // up after it.
  base::ScopeExit slot(p_.slot->Set(instance.id, operation.id));
  StagingFolder staging(*p_.restore_files, instance.id, kStagingNotRemoved);
  // Ends a restore that has an operation record: removes the staging folder, records the failure,
  // then builds the returned error. The caller gets message and the operation gets op_message,
  // with the same code in both. Errors after BeginRestore must go through it, or the operation
  // would stay marked as running.
  auto fail = [&](const base::Error& err, std::string_view code,
                  std::string message,
                  std::string op_message) -> std::unexpected<base::Error> {
    staging.Remove();
    FinishOperation(operation, base::Error(std::move(op_message)), code);
    return base::Fail(errs::New(code, std::move(message), err));
  };
  auto fail_plain = [&](const base::Error& err,
                        std::string_view code) -> std::unexpected<base::Error> {
    return fail(err, code, kRestoreFailure, err.Text());
  };

  ProgressFunc progress;
  if (with_mods) {
    SetTitle(operation, "Restoring files...", "operation_restoring_files");
    p_.operations->SaveBestEffort(operation, operations::kEventProgress);
    // The copy has the share up to 0.4; mods then take the progress to 0.9, the written journal to
    // 0.95 and FinalizeRestore to 1. For format 1 the copy gets an empty function.
    progress = OperationProgress(operation, 0.4);
  }
  base::Result<std::string> prepared =
      PrepareRestoreStaging(ctx, folder, progress, instance);
  if (!prepared) {
    if (base::Is(prepared.error(), kErrSnapshotDataNotRestored)) {
      return fail(kErrSnapshotDataNotRestored, errs::kSnapshotInvalid,
                  kRestoreFailure, kErrSnapshotDataNotRestored.Text());
    }
    return fail_plain(prepared.error(), errs::kFilePermissionDenied);
  }
  staging.Set(*prepared);

  std::optional<RestoreJournal> journal;
  if (with_mods) {
    // Only moddb entries can be downloaded again. All others are looked for among the files just
    // copied from the snapshot, where a missing one fails the restore.
    std::vector<Mod> catalog_entries;
    std::vector<Mod> local_entries;
    for (const Mod& entry : manifest.mods) {
      (entry.source == kSourceModDb ? catalog_entries : local_entries)
          .push_back(entry);
    }
    std::vector<RestoredMod> placed;
    if (!catalog_entries.empty()) {
      SetTitle(operation, "Downloading mods...", "operation_downloading_mods");
      p_.operations->SaveBestEffort(operation, operations::kEventProgress);
      base::Result<std::vector<RestoredMod>> restored =
          RestoreSnapshotMods(ctx, staging.Path(), catalog_entries, operation);
      if (!restored) {
        return fail(restored.error(), errs::kSnapshotInvalid,
                    ModRestoreMessage(restored.error()),
                    restored.error().Text());
      }
      placed = std::move(*restored);
      if (base::Status valid = ValidateRestoredMods(placed); !valid) {
        return fail_plain(valid.error(), errs::kSnapshotInvalid);
      }
    }
    // Built and written before the swap, while a failure can still be answered by dropping the
    // staging folder and leaving the instance untouched. The journal then moves into place with
    // the files, so a run killed after the swap leaves its records behind for the next start.
    base::Result<RestoreJournal> records = RestoredRecords(
        staging.Path(), placed, local_entries, instance, operation);
    if (!records) return fail_plain(records.error(), errs::kSnapshotInvalid);
    if (base::Status written =
            p_.restore_files->WriteJournal(staging.Path(), *records);
        !written) {
      return fail_plain(written.error(), errs::kFilePermissionDenied);
    }
    journal = std::move(*records);
    SetTitle(operation, "Finishing restore...", "operation_finishing_restore");
    operation.progress = 0.95;
    p_.operations->SaveBestEffort(operation, operations::kEventProgress);
  }

  const std::string staged = staging.Path();
  staging.HandedOver();
  base::Result<std::string> old_dir =
      p_.restore_files->Swap(staged, instance.directory);
  if (!old_dir) return fail_plain(old_dir.error(), errs::kFilePermissionDenied);
  // The swap is the point of no return. The steps after it only log their failures, so Restore
  // reports success once the new folder is in place.
  RemoveReplacedInstance(*old_dir, instance);
  if (journal) RebuildInstanceMods(ctx, *journal, instance);
  FinalizeRestore(instance, operation, *size);
  return base::Ok();
}

// Fills the operation as already running, with one time for created and started. A failed save is
// only logged: the restore does not depend on its record, and the later progress saves are best
// effort too.
Operation Service::BeginRestore(const base::Context& ctx,
                                const InstanceRef& instance, int64_t size) {
  const base::Time start = p_.now();
  Operation operation;
  operation.id = p_.new_id();
  operation.type = std::string(kRestoreOperationType);
  operation.resource_id = instance.id;
  SetTitle(operation, "Restoring snapshot", "operation_restoring_snapshot");
  operation.status = std::string(operations::kStatusRunning);
  operation.total_bytes = size;
  operation.created_at = start;
  operation.started_at = start;
  if (base::Status saved =
          p_.operations->Save(ctx, operation, operations::kEventCreated);
      !saved) {
    base::log::Warn("could not persist the restore operation",
                    {{"operationId", operation.id}, {"error", saved.error()}});
  }
  return operation;
}

// Returns a staging folder that the caller must own: a guard in here removes the folder on an
// early return, and HandedOver ends that just before the path goes back to RestoreSnapshot, which
// sets it on its own guard.
base::Result<std::string> Service::PrepareRestoreStaging(
    const base::Context& ctx, const std::string& folder,
    const ProgressFunc& progress, const InstanceRef& instance) {
  KST_ASSIGN(std::string path,
             p_.restore_files->CreateStaging(instance.directory));
  StagingFolder staging(*p_.restore_files, instance.id, kStagingNotRemoved);
  staging.Set(path);
  // The marker goes in first: whatever a killed run leaves names its
  // instance.
  KST_TRY(p_.restore_files->WriteMarker(path, instance.id));
  base::Result<int64_t> copied = p_.restore_files->CopyData(
      ctx, p_.storage->DataDir(folder), path, progress, p_.sanitize_settings);
  if (!copied) {
    return base::Fail(base::Errorf(kErrSnapshotDataNotRestored, "{}: {}",
                                   kErrSnapshotDataNotRestored.Text(),
                                   copied.error().Text()));
  }
  // Done while the logs are still in staging, so a failure ends the restore before the instance is
  // changed. FinalizeRestore runs the same hook on the final folder.
  if (p_.harden_logs) KST_TRY(p_.harden_logs(path + "/Logs"));
  staging.HandedOver();
  return path;
}

// Starts one thread per entry, but the loop waits for a place before each, so at most four restore
// at a time. Results are gathered in order of completion, not of the manifest, and they are
// returned only if every mod succeeded.
base::Result<std::vector<Service::RestoredMod>> Service::RestoreSnapshotMods(
    const base::Context& ctx, const std::string& staging,
    const std::vector<Mod>& entries, Operation& operation) {
  auto [mods_ctx, cancel] = base::Context::WithCancel(ctx);
  std::counting_semaphore<kModWorkers> places(kModWorkers);
  std::atomic<int> finished{0};
  std::mutex mu;  // guards the operation, `placed` and `failure`
  std::vector<RestoredMod> placed;
  base::Error failure;
  const int total = static_cast<int>(entries.size());
  // Declared after the locals that the workers use by reference, so if the loop throws, the
  // threads are joined before those objects go away.
  std::vector<std::jthread> workers;
  workers.reserve(entries.size());
  for (const Mod& entry : entries) {
    places.acquire();
    workers.emplace_back([&, entry, mods_ctx = mods_ctx, cancel = cancel] {
      base::ScopeExit give_back([&places] { places.release(); });
      base::Result<RestoredMod> restored =
          RestoreSnapshotMod(mods_ctx, staging, entry);
      const int done = finished.fetch_add(1) + 1;
      if (!restored) {
        std::scoped_lock lock(mu);
        // Keeps the first failure only. Cancelling can make the other downloads fail too, and
        // those errors would hide the real cause.
        if (!failure) {
          failure = base::Error(ModDownloadError{entry, restored.error()});
          cancel();
        }
        return;
      }
      Operation copy;
      {
        std::scoped_lock lock(mu);
        SetTitle(
            operation, fmt::format("Restoring mods {} / {}", done, total),
            "operation_restoring_mods_progress",
            {{"done", std::to_string(done)}, {"total", std::to_string(total)}});
        // 0.5 * done is worked out first, so the division is not an integer one: with 2 of 8 done
        // this gives 0.4 + 1.0 / 8 = 0.525.
        operation.progress = 0.4 + 0.5 * done / total;
        // The save works on a copy taken under the lock, so that a slow write does not hold up the
        // other workers.
        copy = operation;
        placed.push_back(std::move(*restored));
      }
      p_.operations->SaveBestEffort(copy, operations::kEventProgress);
    });
  }
  workers.clear();  // joins
  cancel();
  if (failure) return base::Fail(failure);
  return placed;
}

// Downloads the release, checks it against the entry and places it in staging. A checksum that
// differs is fatal, while a differing identifier or version is only logged, and an archive whose
// metadata cannot be read passes without a warning.
base::Result<Service::RestoredMod> Service::RestoreSnapshotMod(
    const base::Context& ctx, const std::string& staging, const Mod& entry) {
  KST_ASSIGN(DownloadedRelease release,
             p_.catalog->DownloadRelease(ctx, entry.mod_id, entry.release_id));
  // Compares only when both sides have a checksum, and without regard to case because hexadecimal
  // digits may be written either way.
  if (!entry.sha256.empty() && !release.checksum.empty() &&
      !base::EqualFoldAscii(entry.sha256, release.checksum)) {
    return base::Fail(
        "the downloaded release does not match the snapshot "
        "checksum");
  }
  if (p_.archive_info != nullptr) {
    if (base::Result<ArchiveInfo> info =
            p_.archive_info->ReadArchiveInfo(release.file_path)) {
      auto mismatch = [&](std::string_view ours, std::string_view theirs,
                          const char* message) {
        if (!base::TrimSpace(ours).empty() &&
            !base::TrimSpace(theirs).empty() &&
            !base::EqualFoldAscii(ours, theirs)) {
          base::log::Warn(message, {{"snapshot", std::string(ours)},
                                    {"archive", std::string(theirs)},
                                    {"modId", entry.mod_id}});
        }
      };
      mismatch(entry.identifier, info->mod_id,
               "snapshot mod identifier mismatch");
      mismatch(entry.version, info->version, "snapshot mod version mismatch");
    }
  }
  // The name comes from the downloaded file, not from entry.file_name, and becomes part of a path
  // in staging, so it is checked before PlaceMod uses it.
  std::string file_name = base::BaseOf(release.file_path);
  if (!IsSafeModFileName(file_name)) {
    return base::Fail("the downloaded release has an unsafe file name: " +
                      file_name);
  }
  KST_ASSIGN(std::string path,
             p_.restore_files->PlaceMod(ctx, staging, ModFolder(entry.enabled),
                                        file_name, release.file_path));
  std::string display = release.name;
  if (base::TrimSpace(display).empty()) display = entry.identifier;
  return RestoredMod{entry, std::move(display), std::move(path)};
}

base::Status Service::ValidateRestoredMods(
    const std::vector<RestoredMod>& placed) {
  for (const RestoredMod& mod : placed) {
    base::Result<int64_t> size =
        p_.restore_files->RegularFileSize(mod.installed_path);
    if (!size) {
      return base::Fail(base::Errorf(size.error(),
                                     "restored mod file is missing: {}",
                                     size.error().Text()));
    }
  }
  return base::Ok();
}

// Turns staged files into the records they need after the swap. Catalog mods come first, in the
// order placed, then the local ones; one file that cannot be sized fails the whole journal.
base::Result<RestoreJournal> Service::RestoredRecords(
    const std::string& staging, const std::vector<RestoredMod>& placed,
    const std::vector<Mod>& local_entries, const InstanceRef& instance,
    const Operation& operation) {
  RestoreJournal journal{instance.id, operation.id, instance.directory, {}};
  const base::Time now = p_.now();
  auto add = [&](const std::string& staged_path, const Mod& entry,
                 std::string name, bool catalog) -> base::Status {
    // The slash keeps a sibling out: with staging "/games/.s1", the path "/games/.s10/Mods/x.zip"
    // has the same start but is refused.
    if (!staged_path.starts_with(staging + "/")) {
      return base::Fail("restored mod file escapes the instance directory");
    }
    KST_ASSIGN(int64_t size, p_.restore_files->RegularFileSize(staged_path));
    // Exchanges the prefix: with staging "/games/.s1" and the instance at "/games/a",
    // "/games/.s1/Mods/x.zip" is recorded as "/games/a/Mods/x.zip". The size is read from the
    // staged path because the file is not at its final one yet.
    std::string final_path =
        instance.directory + staged_path.substr(staging.size());
    InstalledMod record;
    record.id = p_.new_id();
    record.instance_id = instance.id;
    record.name = base::TrimSpace(name).empty() ? entry.identifier : name;
    record.version = entry.version;
    record.file_name = base::BaseOf(final_path);
    record.file_path = final_path;
    record.enabled = entry.enabled;
    record.managed = catalog;
    record.source =
        catalog ? fmt::format("moddb:{}:{}", entry.mod_id, entry.release_id)
                : "local";
    record.size_bytes = size;
    record.installed_at = now;
    record.updated_at = now;
    journal.records.push_back(std::move(record));
    return base::Ok();
  };
  for (const RestoredMod& mod : placed) {
    KST_TRY(add(mod.installed_path, mod.entry, mod.display_name, true));
  }
  // Mods the catalog cannot bring back came with the snapshot's files.
  for (const Mod& entry : local_entries) {
    KST_TRY(add(fmt::format("{}/{}/{}", staging, ModFolder(entry.enabled),
                            entry.file_name),
                entry, entry.identifier, false));
  }
  return journal;
}

// Without a remove_directory hook the old folder is left where Swap put it. A failed removal is
// only logged, as the restored folder is already in place.
void Service::RemoveReplacedInstance(const std::string& old_dir,
                                     const InstanceRef& instance) {
  if (!p_.remove_directory) return;
  if (base::Status removed = p_.remove_directory(old_dir); !removed) {
    base::log::Warn("could not remove the replaced instance directory",
                    {{"instance", instance.name}, {"error", removed.error()}});
  }
}

void Service::RebuildInstanceMods(const base::Context& ctx,
                                  const RestoreJournal& journal,
                                  const InstanceRef& instance) {
  // A failure leaves the journal in the instance folder; the next start
  // applies it.
  if (base::Status replaced =
          p_.mods->ReplaceMods(ctx, instance.id, journal.records);
      !replaced) {
    base::log::Warn("could not rebuild the restored instance mod records",
                    {{"instance", instance.name}, {"error", replaced.error()}});
    return;
  }
  // Goes last: if the journal were removed before the records were replaced, it could not make up
  // for a failed ReplaceMods. If the removal itself fails, the journal stays with records that are
  // already in place.
  if (base::Status removed =
          p_.restore_files->RemoveJournal(instance.directory);
      !removed) {
    base::log::Warn("could not remove the restore journal",
                    {{"instance", instance.name}, {"error", removed.error()}});
  }
}

// Both hooks work on the folder in its final place, and one that is not set counts as success. A
// failure only logs a warning, so the operation is still marked completed.
void Service::FinalizeRestore(const InstanceRef& instance, Operation& operation,
                              int64_t size) {
  if (base::Status cleared =
          p_.clear_client_settings
              ? p_.clear_client_settings(instance.directory +
                                         "/clientsettings.json")
              : base::Ok();
      !cleared) {
    base::log::Warn("could not clear authentication from the restored instance",
                    {{"instance", instance.name}, {"error", cleared.error()}});
  }
  if (base::Status hardened = p_.harden_logs
                                  ? p_.harden_logs(instance.directory + "/Logs")
                                  : base::Ok();
      !hardened) {
    base::log::Warn("could not harden the restored instance logs",
                    {{"instance", instance.name}, {"error", hardened.error()}});
  }
  operation.finished_at = p_.now();
  operation.status = std::string(operations::kStatusCompleted);
  operation.progress = 1.0;
  operation.current_bytes = size;
  SetTitle(operation, "Restoring snapshot", "operation_restoring_snapshot");
  p_.operations->SaveBestEffort(operation, operations::kEventCompleted);
  base::log::Info("instance restored from snapshot",
                  {{"instance", instance.name}});
}

}  // namespace kestrune::snapshots
