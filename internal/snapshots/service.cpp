/*
 * Takes a snapshot by copying the instance folder into staging, writing a manifest there and
 * committing the result, and also lists, checks, deletes and thins out snapshots. Manual requests
 * pass from Create to CreateGuarded, safety requests from CreateSafety to CreateLocked; the two
 * paths differ in how they check the instance and meet in CreateCore. Mods that name a catalog
 * release are recorded in the manifest and their files left out of the copy, while other mods
 * travel with it. One id names both the operation record and the snapshot, so the returned
 * operation tells the caller which snapshot it got.
 */
#include "internal/snapshots/service.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/identity.hpp"
#include "internal/snapshots/holds.hpp"
#include "internal/snapshots/mod_entries.hpp"

namespace kestrune::snapshots {

using detail::kBusyMessage;
using detail::kReservationMarker;
using detail::StagingFolder;
using operations::Operation;

namespace {

bool IsAutomatic(std::string_view type) { return type == kTypeAutomatic; }

}  // namespace

base::Result<Operation> Service::Create(const base::Context& ctx,
                                        std::string_view instance_id) {
  // With a null context the manifest's context map stays empty.
  return CreateGuarded(ctx, Request{instance_id, kTypeManual, "", nullptr});
}

// Reserves the instance itself, because a manual request arrives without any hold on it. Locals
// are destroyed in reverse order, so the reservation ends before the gate admission, and both last
// through the whole of CreateCore.
base::Result<Operation> Service::CreateGuarded(const base::Context& ctx,
                                               const Request& request) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc release,
             p_.lock->Guard(request.instance_id, kReservationMarker,
                            kRunningMessage));
  base::ScopeExit held(std::move(release));
  return CreateCore(ctx, request);
}

// The caller already holds the instance, so this path makes no reservation of its own and only
// refuses when the game is running.
base::Result<Operation> Service::CreateLocked(const base::Context& ctx,
                                              const Request& request) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  if (p_.lock->Running(request.instance_id)) {
    return base::Fail(errs::New(errs::kInstanceAlreadyRunning,
                                std::string(kRunningMessage)));
  }
  return CreateCore(ctx, request);
}

// Expects a caller that has entered the gate and made sure the game is stopped. Errors up to and
// including the space check return directly and leave no operation record; once the record exists,
// errors go through the fail lambda so that the record is closed too.
base::Result<Operation> Service::CreateCore(const base::Context& ctx,
                                            const Request& request) {
  KST_ASSIGN(InstanceRef instance,
             p_.instances->GetInstance(ctx, request.instance_id));
  // A folder holding the data folder would copy the snapshots into
  // themselves.
  KST_TRY(p_.files->CheckSource(instance.directory));
  KST_ASSIGN(std::vector<InstalledMod> installed,
             p_.mods->ListMods(ctx, instance.id));
  // Built before the size is taken, since its skip set feeds both the estimate and the copy; using
  // the same set keeps the two in agreement.
  ModManifestResult listed = BuildModManifest(ctx, installed);
  base::Result<int64_t> total = p_.total_size(ctx, instance.directory);
  if (!total) {
    return base::Fail(errs::New(errs::kFilePermissionDenied,
                                "Could not read the instance files",
                                total.error()));
  }
  // Serves twice: as the free space to demand before anything is copied, and as the total that
  // progress is measured against.
  int64_t expected = ExpectedBytes(*total, listed.skip);
  KST_TRY(EnsureSpace(expected));

  const bool automatic = IsAutomatic(request.type);
  const base::Time start = p_.now();
  Operation operation;
  // This id also becomes the snapshot's folder and manifest id further down.
  operation.id = p_.new_id();
  operation.type = std::string(kOperationType);
  operation.resource_id = instance.id;
  operation.title = automatic ? "Creating safety backup..." : "Creating snapshot";
  operation.title_key = automatic ? "operation_creating_safety_backup"
                                  : "operation_creating_snapshot";
  operation.status = std::string(operations::kStatusRunning);
  operation.total_bytes = expected;
  operation.created_at = start;
  operation.started_at = start;
  // A record that cannot be saved is only logged; the snapshot itself still goes ahead.
  if (base::Status saved =
          p_.operations->Save(ctx, operation, operations::kEventCreated);
      !saved) {
    base::log::Warn("could not persist the snapshot operation",
                    {{"operationId", operation.id}, {"error", saved.error()}});
  }
  mutations::Slot::Acquired slot =
      p_.slot->TryAcquire(instance.id, operation.id);
  // Declared before the staging guard, so on every return the slot is released after that guard
  // has been destroyed.
  base::ScopeExit held(std::move(slot.release));

  StagingFolder staging(*p_.storage, instance.id,
                        "could not remove the failed snapshot staging "
                        "directory");
  // The one way out for errors from here on: it clears staging, marks the operation failed with
  // the underlying error's text, and returns an error with the same code but a message chosen by
  // snapshot type. The cause stays attached to the returned error.
  auto fail = [&](const base::Error& err,
                  std::string_view code) -> std::unexpected<base::Error> {
    staging.Remove();
    FinishOperation(operation, err, code);
    return base::Fail(errs::New(
        code, std::string(automatic ? kSafetyFailure : kManualFailure), err));
  };

  base::Result<std::string> temp = p_.storage->TempDir(instance.id);
  if (!temp) return fail(temp.error(), errs::kFilePermissionDenied);
  // Must come before the next step that can fail, so that fail knows which folder to remove.
  staging.Set(*temp);
  base::Result<std::string> final_dir =
      p_.storage->SnapshotDir(instance.id, operation.id);
  if (!final_dir) return fail(final_dir.error(), errs::kValidationError);
  // Copies into the data folder inside staging, not the final place, so a copy that stops halfway
  // never appears as a finished snapshot. The scale of 1.0 gives the copy the whole progress
  // range.
  base::Result<CopyResult> copied = p_.files->Copy(
      ctx, instance.directory, p_.storage->DataDir(staging.Path()), listed.skip,
      OperationProgress(operation, 1.0), p_.sanitize_settings);
  if (!copied) return fail(copied.error(), errs::kFilePermissionDenied);

  Manifest manifest;
  manifest.format_version = kFormatVersion;
  manifest.id = operation.id;
  manifest.instance_id = instance.id;
  manifest.instance_name = instance.name;
  // The start time rather than the finish time, matching the operation's created_at.
  manifest.created_at = start;
  manifest.type = std::string(request.type);
  manifest.reason = std::string(request.reason);
  if (request.context != nullptr) manifest.context = *request.context;
  manifest.game_version = GameVersionName(ctx, instance.game_version_id);
  // The bytes really copied, which can differ from the estimate in total_bytes.
  manifest.size_bytes = copied->bytes;
  // Counts all installed mods, including those whose files were left out of the copy.
  manifest.mod_count = static_cast<int>(installed.size());
  manifest.world_count = copied->worlds;
  manifest.mods = listed.entries;
  if (base::Status written =
          p_.storage->WriteManifest(staging.Path(), manifest);
      !written) {
    return fail(written.error(), errs::kFilePermissionDenied);
  }
  // Reads the manifest back while it is still in staging, so one that cannot be read again fails
  // the snapshot before the commit instead of surfacing at restore time.
  if (base::Result<Manifest> read = p_.storage->ReadManifest(staging.Path());
      !read) {
    return fail(read.error(), errs::kSnapshotInvalid);
  }
  if (base::Status committed = p_.storage->Commit(staging.Path(), *final_dir);
      !committed) {
    return fail(committed.error(), errs::kFilePermissionDenied);
  }
  // The folder is now the finished snapshot, so the staging guard has to let go of it; this must
  // follow a successful commit, as a failed one still needs the cleanup.
  staging.HandedOver();

  operation.finished_at = p_.now();
  operation.status = std::string(operations::kStatusCompleted);
  // Set outright because progress was computed from an estimate and may have stopped short of or
  // beyond 1.0.
  operation.progress = 1.0;
  operation.current_bytes = copied->bytes;
  p_.operations->SaveBestEffort(operation, operations::kEventCompleted);
  if (automatic) {
    base::log::Info("automatic safety snapshot created",
                    {{"instance", instance.name},
                     {"snapshot", operation.id},
                     {"reason", std::string(request.reason)},
                     {"size", copied->bytes},
                     {"mods", installed.size()}});
  } else {
    base::log::Info("instance snapshot created", {{"instance", instance.name},
                                                  {"snapshot", operation.id},
                                                  {"size", copied->bytes},
                                                  {"mods", installed.size()}});
  }
  return operation;
}

// Subtracts the files the copy will leave out. With a total of 1000 and skipped files of 300 and
// 150, the result is 550. A file whose size cannot be read is not subtracted, so it stays in the
// estimate.
int64_t Service::ExpectedBytes(int64_t total,
                               const std::set<std::string>& skip) const {
  for (const std::string& path : skip) {
    if (std::optional<int64_t> size = p_.files->FileSize(path)) total -= *size;
  }
  return total;
}

base::Status Service::EnsureSpace(int64_t needed) const {
  return EnsureSpaceAt(needed, p_.data_root);
}

// Without a checker the test passes. A checker that fails blocks the work, since unknown space is
// not taken as enough. Exactly enough passes: needing 500 with 500 available is accepted, with 499
// refused.
base::Status Service::EnsureSpaceAt(int64_t needed,
                                    const std::string& path) const {
  if (p_.disk_space == nullptr) return base::Ok();
  base::Result<int64_t> available = p_.disk_space->Available(path);
  if (!available) {
    return base::Fail(errs::New(errs::kFilePermissionDenied,
                                "Could not check available disk space",
                                available.error()));
  }
  if (*available < needed) {
    return base::Fail(
        errs::New(errs::kInsufficientDiskSpace, "Not enough free disk space"));
  }
  return base::Ok();
}

// Changes the caller's operation in place and then saves it; a save that fails is not reported
// back, so the original error remains the one the caller sees.
void Service::FinishOperation(Operation& operation, const base::Error& err,
                              std::string_view code) {
  operation.finished_at = p_.now();
  operation.status = std::string(operations::kStatusFailed);
  operation.error_code = std::string(code);
  operation.error_message = err.Text();
  p_.operations->SaveBestEffort(operation, operations::kEventFailed);
}

// The returned function keeps a reference to the operation, which must therefore outlive it. The
// counter and throttle are shared pointers so that copies of the function go on adding to the same
// count.
ProgressFunc Service::OperationProgress(Operation& operation, double scale) {
  auto throttle = std::make_shared<operations::CheckpointThrottle>();
  auto copied = std::make_shared<int64_t>(0);
  // The argument is the bytes added since the last call, not a running total. With total_bytes 200
  // and scale 1.0, calls of 50 and 30 give current_bytes 80 and progress 0.4. A total of zero
  // leaves progress untouched, which avoids a division by zero.
  return [this, &operation, scale, throttle, copied](int64_t bytes) {
    *copied += bytes;
    operation.current_bytes = *copied;
    if (operation.total_bytes > 0) {
      operation.progress = scale * static_cast<double>(*copied) /
                           static_cast<double>(operation.total_bytes);
    }
    // Each call is published, but the record is persisted only when the throttle says it is due,
    // which limits writes during a copy of many pieces.
    p_.operations->Publish(operations::kEventProgress, operation);
    if (throttle->Due()) p_.operations->Persist(operation);
  };
}

// Gives one entry per installed mod, in the same order, and collects the files that the copy may
// omit. Only a mod whose source parses as a catalog release can reach the skip set.
ModManifestResult Service::BuildModManifest(
    const base::Context& ctx, const std::vector<InstalledMod>& installed) {
  ModManifestResult out;
  for (const InstalledMod& mod : installed) {
    Mod entry;
    entry.identifier = mod.name;
    entry.version = mod.version;
    entry.file_name = mod.file_name;
    entry.enabled = mod.enabled;
    std::optional<mods::ModDbRelease> release =
        mods::ParseModDbSource(mod.source);
    if (!release) {
      // Local mods have no catalog to come back from: their files stay in
      // the copy.
      entry.source = std::string(kSourceUnknown);
      out.entries.push_back(std::move(entry));
      continue;
    }
    entry.source = std::string(kSourceModDb);
    entry.mod_id = release->mod_id;
    entry.release_id = release->release_id;
    base::Result<DownloadedRelease> downloaded =
        p_.catalog->GetDownloadedMod(ctx, release->mod_id, release->release_id);
    // The download record refines what the installed mod says about itself, and a blank field
    // there does not overwrite a known value. If the lookup fails, the entry keeps the installed
    // values, has no checksum and still counts as a catalog mod.
    if (downloaded) {
      if (!base::TrimSpace(downloaded->slug).empty()) {
        entry.identifier = downloaded->slug;
      }
      if (!base::TrimSpace(downloaded->version).empty()) {
        entry.version = downloaded->version;
      }
      if (!base::TrimSpace(downloaded->file_name).empty()) {
        entry.file_name = downloaded->file_name;
      }
      entry.sha256 = downloaded->checksum;
    }
    out.entries.push_back(std::move(entry));
    // A mod with no path, or one that cannot be made absolute, is not skipped, so its file stays
    // in the copy if it lies in the instance folder.
    if (!base::TrimSpace(mod.file_path).empty()) {
      if (std::optional<std::string> path = p_.files->Absolute(mod.file_path)) {
        out.skip.insert(std::move(*path));
      }
    }
  }
  return out;
}

base::Result<std::vector<InstalledMod>> Service::ListInstalledMods(
    const base::Context& ctx, std::string_view instance_id) {
  return p_.mods->ListMods(ctx, instance_id);
}

std::vector<Mod> Service::ModManifest(const base::Context& ctx,
                                      const std::vector<InstalledMod>& mods) {
  return BuildModManifest(ctx, mods).entries;
}

// An error here tells the caller not to start its change, so an unreadable setting is returned as
// an error instead of being taken as switched off. Success does not prove that a snapshot exists:
// with the setting off, the operation comes back empty.
base::Result<Operation> Service::CreateSafety(
    const base::Context& ctx, std::string_view instance_id,
    std::string_view reason,
    const std::map<std::string, std::string>& context) {
  const std::string id(instance_id);
  base::Result<settings::Settings> current = p_.settings->Get(ctx);
  if (!current) {
    base::log::Warn("could not read the automatic snapshot setting",
                    {{"instanceId", id}, {"error", current.error()}});
    return base::Fail(current.error());
  }
  if (!current->automatic_safety_snapshots) {
    base::log::Debug(
        "automatic safety snapshots are disabled; skipping the snapshot",
        {{"instanceId", id}, {"reason", reason}});
    return Operation{};
  }
  base::log::Info("automatic safety snapshot requested",
                  {{"instanceId", id}, {"reason", reason}});
  base::Result<Operation> created =
      CreateLocked(ctx, Request{instance_id, kTypeAutomatic, reason, &context});
  if (!created) {
    base::log::Error(
        "automatic safety snapshot failed; the destructive operation must "
        "not start",
        {{"instanceId", id}, {"reason", reason}, {"error", created.error()}});
    return base::Fail(created.error());
  }
  // Runs only after the new snapshot is in place, so a failed attempt costs no older one. Its own
  // problems are logged and do not turn the finished snapshot into an error.
  EnforceRetention(ctx, instance_id, current->automatic_snapshot_retention);
  return created;
}

// Works on automatic snapshots alone; manual ones are neither counted nor removed. It relies on
// the list being newest first, so everything from index keep onward is the older part.
void Service::EnforceRetention(const base::Context& ctx,
                               std::string_view instance_id, int64_t keep) {
  const std::string id(instance_id);
  base::Result<std::vector<InstanceSnapshot>> listed =
      p_.storage->List(ctx, instance_id);
  if (!listed) {
    base::log::Warn("could not list snapshots for automatic retention",
                    {{"instanceId", id}, {"error", listed.error()}});
    return;
  }
  std::vector<InstanceSnapshot> automatic;
  for (InstanceSnapshot& snapshot : *listed) {
    if (snapshot.type == kTypeAutomatic) automatic.push_back(std::move(snapshot));
  }
  keep = std::max<int64_t>(keep, 0);
  if (static_cast<int64_t>(automatic.size()) <= keep) return;
  std::string protected_id;
  if (p_.clear_last_known_good != nullptr) {
    protected_id = p_.clear_last_known_good->ProtectedSnapshotID(ctx, id);
  }
  // With keep 2 and snapshots A, B, C, D from newest to oldest, C and D are candidates. If C is
  // the protected one, only D goes and three remain: a protected snapshot is kept on top of the
  // limit, and no newer one is removed in its stead.
  for (size_t i = static_cast<size_t>(keep); i < automatic.size(); ++i) {
    const InstanceSnapshot& old = automatic[i];
    if (!protected_id.empty() && old.id == protected_id) {
      base::log::Info(
          "automatic retention kept the last known good recovery snapshot",
          {{"instanceId", id}, {"snapshot", old.id}});
      continue;
    }
    // One snapshot that cannot be removed does not stop the rest from being tried.
    if (base::Status removed = p_.storage->Remove(id, old.id); !removed) {
      base::log::Warn("automatic retention could not remove an old snapshot",
                      {{"instanceId", id},
                       {"snapshot", old.id},
                       {"error", removed.error()}});
      continue;
    }
    base::log::Info(
        "automatic snapshot removed by retention",
        {{"instanceId", id}, {"snapshot", old.id}, {"reason", old.reason}});
  }
}

base::Result<std::vector<InstanceSnapshot>> Service::List(
    const base::Context& ctx, std::string_view instance_id) {
  // Looked up only for its error, so that an unknown instance is reported instead of looking like
  // one without snapshots.
  KST_TRY(p_.instances->GetInstance(ctx, instance_id));
  return p_.storage->List(ctx, instance_id);
}

base::Result<Manifest> Service::ReadManifest(const base::Context& ctx,
                                             std::string_view instance_id,
                                             std::string_view snapshot_id) {
  KST_TRY(p_.instances->GetInstance(ctx, instance_id));
  KST_ASSIGN(std::string folder,
             p_.storage->SnapshotDir(instance_id, snapshot_id));
  return p_.storage->ReadManifest(folder);
}

// Turns every failure into false: a bad id, an unreadable manifest, one that names another
// instance, or mods that do not pass validation. The folder goes to the validation as well,
// because mods without a catalog source must be found in the snapshot itself.
bool Service::IsRestorable(const base::Context&, std::string_view instance_id,
                           std::string_view snapshot_id) {
  base::Result<std::string> folder =
      p_.storage->SnapshotDir(instance_id, snapshot_id);
  if (!folder) return false;
  base::Result<Manifest> manifest = p_.storage->ReadManifest(*folder);
  if (!manifest || manifest->instance_id != instance_id) return false;
  return ValidateMods(manifest->mods, *p_.storage, *folder).has_value();
}

// Falls back to the id on a failed lookup or a blank name, so a version that can no longer be
// found does not stop a snapshot from being taken.
std::string Service::GameVersionName(const base::Context& ctx,
                                     std::string_view version_id) {
  base::Result<versions::GameVersion> version =
      p_.versions->Get(ctx, version_id);
  if (!version || base::TrimSpace(version->name).empty()) {
    return std::string(version_id);
  }
  return version->name;
}

base::Status Service::Delete(const base::Context& ctx,
                             std::string_view instance_id,
                             std::string_view snapshot_id) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(InstanceRef instance, p_.instances->GetInstance(ctx, instance_id));
  // Busy covers a snapshot being taken, since CreateCore holds the slot while it works.
  if (p_.slot->IsBusy(instance_id)) {
    return base::Fail(errs::New(errs::kSnapshotInProgress, kBusyMessage));
  }
  KST_TRY(p_.storage->Remove(instance_id, snapshot_id));
  // Comes after the removal, so a failed removal leaves the reference to the still existing
  // snapshot in place.
  if (p_.clear_last_known_good != nullptr) {
    p_.clear_last_known_good->ClearSnapshotReference(ctx, instance_id,
                                                     snapshot_id);
  }
  base::log::Info("instance snapshot deleted",
                  {{"instance", instance.name},
                   {"snapshot", std::string(snapshot_id)}});
  return base::Ok();
}

}  // namespace kestrune::snapshots
