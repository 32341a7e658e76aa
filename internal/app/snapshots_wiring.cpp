// Snapshots: the store, the service and its adapters.
#include "internal/app/snapshots_wiring.hpp"

#include "base/id.hpp"
#include "base/log.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/disk_space.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/snapshots/files.hpp"
#include "internal/platform/snapshots/restore_files.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/recovery/last_known_good.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace kestrune::app {

namespace {

namespace dirs = platform::instancedirectory;

// The update policy is not carried over, so a snapshot's record has none, and one written back
// through ToStored starts again from the default.
snapshots::InstalledMod FromStored(const mods::InstalledMod& mod) {
  return snapshots::InstalledMod{
      .id = mod.id,
      .instance_id = mod.instance_id,
      .name = mod.name,
      .version = mod.version,
      .file_name = mod.file_name,
      .file_path = mod.file_path,
      .enabled = mod.enabled,
      .managed = mod.managed,
      .source = mod.source,
      .size_bytes = mod.size_bytes,
      .installed_at = mod.installed_at,
      .updated_at = mod.updated_at,
  };
}

// Stored with an empty update policy, which the store records as
// "automatic".
mods::InstalledMod ToStored(const snapshots::InstalledMod& mod) {
  return mods::InstalledMod{
      .id = mod.id,
      .instance_id = mod.instance_id,
      .name = mod.name,
      .version = mod.version,
      .file_name = mod.file_name,
      .file_path = mod.file_path,
      .enabled = mod.enabled,
      .managed = mod.managed,
      .source = mod.source,
      .update_policy = "",
      .size_bytes = mod.size_bytes,
      .installed_at = mod.installed_at,
      .updated_at = mod.updated_at,
  };
}

// Narrows a stored instance to the four fields the snapshot service reads. It borrows the rows,
// which therefore have to outlive it; WireSnapshots keeps both in core.keep.
class SnapshotInstanceAdapter final : public snapshots::InstanceReader {
 public:
  explicit SnapshotInstanceAdapter(platform::sqlite::InstanceRows& rows)
      : rows_(rows) {}
  base::Result<snapshots::InstanceRef> GetInstance(
      const base::Context& ctx, std::string_view id) override {
    // A failed look-up leaves the method here with the store's own error; no empty InstanceRef
    // stands in for an instance that was not found.
    KST_ASSIGN(instances::Instance instance, rows_.GetInstance(ctx, id));
    return snapshots::InstanceRef{
        .id = instance.id,
        .name = instance.name,
        .directory = instance.directory,
        .game_version_id = instance.game_version_id,
    };
  }

 private:
  platform::sqlite::InstanceRows& rows_;
};

// A file that is no mod archive has nothing to say: an empty record.
class SnapshotArchiveInfoAdapter final : public snapshots::ArchiveInfoReader {
 public:
  base::Result<snapshots::ArchiveInfo> ReadArchiveInfo(
      const std::string& path) override {
    base::Result<velquist::modinfo::Info> info =
        velquist::modinfo::ReadArchive(path);
    if (!info) {
      // Only these two errors mean "not a mod archive". Any other one, such as a failed read, is
      // passed on, so that a file which could not be examined is not mistaken for one without mod
      // info.
      if (base::Is(info.error(), velquist::modinfo::kErrNotZipArchive) ||
          base::Is(info.error(), velquist::modinfo::kErrModinfoNotFound)) {
        return snapshots::ArchiveInfo{};
      }
      return base::Fail(info.error());
    }
    return snapshots::ArchiveInfo{.mod_id = info->mod_id,
                                  .version = info->version};
  }
};

// The one error of both catalog calls while their cells are empty.
base::Error CatalogUnavailable() {
  return base::Error("the downloaded-mod library is not available");
}

}  // namespace

base::Result<std::vector<snapshots::InstalledMod>>
SnapshotModStoreAdapter::ListMods(const base::Context& ctx,
                                  std::string_view instance_id) {
  // The cell is tested on each call because calling an empty std::function throws
  // std::bad_function_call. Whichever source is used, its error is returned unchanged and its
  // records take the same conversion below.
  KST_ASSIGN(
      std::vector<mods::InstalledMod> stored,
      lister_ ? lister_(ctx, instance_id) : rows_.ListMods(ctx, instance_id));
  std::vector<snapshots::InstalledMod> out;
  out.reserve(stored.size());
  for (const mods::InstalledMod& mod : stored) out.push_back(FromStored(mod));
  return out;
}

base::Status SnapshotModStoreAdapter::SaveMod(
    const base::Context& ctx, const snapshots::InstalledMod& mod) {
  // Writes go straight to the rows even after Fill; the lister stands in for the stored listing
  // alone.
  return rows_.SaveMod(ctx, ToStored(mod));
}

base::Status SnapshotModStoreAdapter::DeleteMod(const base::Context& ctx,
                                                std::string_view id) {
  return rows_.DeleteMod(ctx, id);
}

// Converts the whole list first and hands it over in a single call, so the store can swap the
// instance's records as one change. Calling SaveMod per record would neither do that nor drop
// records missing from `records`. An empty list is passed on like any other.
base::Status SnapshotModStoreAdapter::ReplaceMods(
    const base::Context& ctx, std::string_view instance_id,
    const std::vector<snapshots::InstalledMod>& records) {
  std::vector<mods::InstalledMod> stored;
  stored.reserve(records.size());
  for (const snapshots::InstalledMod& mod : records) {
    stored.push_back(ToStored(mod));
  }
  return rows_.ReplaceInstanceMods(ctx, instance_id, stored);
}

base::Result<snapshots::DownloadedRelease>
SnapshotCatalogAdapter::GetDownloadedMod(const base::Context& ctx,
                                         std::string_view mod_id,
                                         std::string_view release_id) {
  // The two cells are tested separately: with `downloaded_` filled and `download_` empty, look-ups
  // work while DownloadRelease still fails.
  if (!downloaded_) return base::Fail(CatalogUnavailable());
  return downloaded_(ctx, mod_id, release_id);
}

base::Result<snapshots::DownloadedRelease>
SnapshotCatalogAdapter::DownloadRelease(const base::Context& ctx,
                                        std::string_view mod_id,
                                        std::string_view release_id) {
  if (!download_) return base::Fail(CatalogUnavailable());
  return download_(ctx, mod_id, release_id);
}

// Gives the id of the snapshot that the last-known-good record refers to. An empty string covers
// both a record that names no snapshot and a record that could not be read, so a caller cannot
// tell these apart.
std::string SnapshotLastKnownGoodAdapter::ProtectedSnapshotID(
    const base::Context& ctx, std::string_view instance_id) {
  if (recovery_.protected_snapshot) {
    return recovery_.protected_snapshot(ctx, instance_id);
  }
  base::Result<recovery::LastKnownGood> record =
      rows_.GetLastKnownGood(ctx, instance_id);
  return record ? record->snapshot_id : std::string();
}

void SnapshotLastKnownGoodAdapter::ClearSnapshotReference(
    const base::Context& ctx, std::string_view instance_id,
    std::string_view snapshot_id) {
  // The recovery service's function is called without entering the gate here, since the service
  // does that itself. Entering it first would nest one Begin inside another.
  if (recovery_.clear_reference) {
    recovery_.clear_reference(ctx, instance_id, snapshot_id);
    return;
  }
  // A refused Begin leaves the record as it is. The method returns nothing, so the log entry is
  // the only trace, and End is not called because the gate was never entered.
  if (base::Status entered = gate_.Begin(); !entered) {
    base::log::Warn(
        "could not clear last known good snapshot during data folder "
        "relocation",
        {{"instanceId", std::string(instance_id)}});
    return;
  }
  base::Result<recovery::LastKnownGood> record =
      rows_.GetLastKnownGood(ctx, instance_id);
  // Clears the reference only if it names this very snapshot: with "a" on record, a call for "b"
  // changes nothing. The test for an empty id matters because an already cleared record would
  // equal it and be saved again for nothing.
  if (record && !snapshot_id.empty() && record->snapshot_id == snapshot_id) {
    record->snapshot_id.clear();
    // The record is saved back whole with just its snapshot id emptied, so its other fields
    // survive. A failed save is logged and still runs on to End.
    if (base::Status saved = rows_.SaveLastKnownGood(ctx, *record); !saved) {
      errs::LogFailure("could not clear the last known good snapshot",
                       saved.error());
    }
  }
  // Reached after every successful Begin, whether the record was missing, named another snapshot
  // or could not be saved. An early return added above has to call End as well.
  gate_.End();
}

namespace {

// The records of a journal in place, its operation completed.
base::Status ApplyRestoreJournal(
    const base::Context& ctx, platform::sqlite::ModRows& mod_rows,
    platform::sqlite::OperationRows& operation_rows,
    const snapshots::RestoreJournal& journal) {
  // A local adapter with an empty lister, used for its conversion to stored records.
  SnapshotModStoreAdapter mods(mod_rows);
  // The records go in before the operation is touched. If this fails, the operation is not marked
  // completed and the caller keeps the journal, so the next start can try again with the same
  // records.
  KST_TRY(mods.ReplaceMods(ctx, journal.instance_id, journal.records));
  KST_ASSIGN(std::vector<operations::Operation> stored,
             operation_rows.ListOperations(ctx, -1));
  // Looks for the journal's operation by id. If the list does not hold it, the loop ends without a
  // change and the result is still Ok, since the records are already in place.
  for (operations::Operation& operation : stored) {
    if (operation.id != journal.operation_id) continue;
    // An operation that has already ended keeps its outcome. This also makes a second pass over
    // the same journal harmless to it: after the first pass it is completed and the loop stops
    // here.
    if (operation.status != operations::kStatusRunning) break;
    operation.status = std::string(operations::kStatusCompleted);
    // Progress and byte count are brought to their end values together, so the operation does not
    // show as completed but partly done: 120 of 500 bytes becomes 500 of 500.
    operation.progress = 1.0;
    operation.current_bytes = operation.total_bytes;
    operation.title = "Restoring snapshot";
    operation.title_key = "operation_restoring_snapshot";
    operation.title_params.clear();
    operation.finished_at = base::Now();
    KST_TRY(operation_rows.SaveOperation(ctx, operation));
    break;
  }
  return base::Ok();
}

}  // namespace

void FinishInterruptedRestores(
    const std::shared_ptr<platform::sqlite::Database>& database,
    const StartupRepairs::Library& listed) {
  const base::Context ctx = base::Context::Background();
  platform::sqlite::ModRows mod_rows(database);
  platform::sqlite::OperationRows operation_rows(database);
  // Without the list of instances there are no folders to look in, so nothing is touched and
  // start-up continues after the warning.
  if (!listed) {
    base::log::Warn("wire: could not look for interrupted restores",
                    {{"error", listed.error()}});
    return;
  }
  platform::snapshots::InterruptedRestoreScan scan;
  for (const instances::Instance& instance : *listed) {
    // An instance without a folder on record gives the scan no place to look.
    if (instance.directory.empty()) continue;
    // Three outcomes: an error, an empty optional when there is no journal to apply, or a journal.
    // Hence `**left` below, which unwraps first the Result and then the optional.
    base::Result<std::optional<snapshots::RestoreJournal>> left =
        scan.Recover(instance.id, instance.directory);
    base::Status applied = base::Ok();
    if (!left) {
      applied = base::Fail(left.error());
    } else if (*left) {
      applied = ApplyRestoreJournal(ctx, mod_rows, operation_rows, **left);
      if (applied) {
        platform::snapshots::RestoreFiles files;
        // The journal goes last, once its records and operation are saved. Removed any earlier, a
        // crash in between would lose the only description of what was left to apply.
        applied = files.RemoveJournal(instance.directory);
        base::log::Info("wire: finished an interrupted restore",
                        {{"instanceId", instance.id}});
      }
    }
    // Collects the failures of all three steps, the scan, the applying and the removal, and then
    // moves on to the next instance.
    if (!applied) {
      base::log::Warn(
          "wire: could not finish an interrupted restore",
          {{"instanceId", instance.id}, {"error", applied.error()}});
    }
  }
}

// Everything is made in core.keep because the service's ports, the lambdas and the published
// struct hold plain pointers and references to these objects after this function has returned.
void WireSnapshots(Core& core, Services& services) {
  auto& store = core.keep.Make<platform::snapshots::Store>(
      (std::filesystem::path(core.data_root) / "backups" / "instances")
          .string());
  // Done before the service exists, so no snapshot of this run can be staging yet and lose its
  // folder.
  store.RemoveStagingLeftovers();

  auto& instance_rows =
      core.keep.Make<platform::sqlite::InstanceRows>(core.database);
  auto& mod_rows = core.keep.Make<platform::sqlite::ModRows>(core.database);
  auto& recovery_rows =
      core.keep.Make<platform::sqlite::RecoveryRows>(core.database);
  // The cells of these three adapters are still empty here. The service gets their addresses now
  // and sees whatever later wiring fills in, without being rebuilt.
  auto& mods = core.keep.Make<SnapshotModStoreAdapter>(mod_rows);
  auto& catalog = core.keep.Make<SnapshotCatalogAdapter>();
  auto& last_known_good =
      core.keep.Make<SnapshotLastKnownGoodAdapter>(recovery_rows, core.gate);
  auto& client_settings =
      core.keep.Make<platform::filesystem::ClientSettingsService>();
  // A copy, which the removal lambda below captures by value so that it does not refer to a local
  // of this function.
  std::string data_root = core.data_root;

  // The version reader and the launching registry are fetched from `services`, so their wiring has
  // to have published them by now.
  auto& service = core.keep.Make<snapshots::Service>(snapshots::Service::Ports{
      .storage = &store,
      .restore_files = &core.keep.Make<platform::snapshots::RestoreFiles>(),
      .files = &core.keep.Make<platform::snapshots::SnapshotFiles>(data_root),
      .instances = &core.keep.Make<SnapshotInstanceAdapter>(instance_rows),
      .versions = services.Get<VersionServices>().reader,
      .mods = &mods,
      .catalog = &catalog,
      .archive_info = &core.keep.Make<SnapshotArchiveInfoAdapter>(),
      .settings = &core.settings_reader,
      .operations = &core.operations,
      .gate = &core.gate,
      .slot = &core.slot,
      .lock = services.Get<LaunchingServices>().registry,
      .disk_space = &core.keep.Make<platform::filesystem::DiskSpace>(),
      .total_size = platform::dataroot::TotalSizeContext,
      .sanitize_settings = platform::filesystem::SanitizeClientSettings,
      .clear_client_settings =
          [&client_settings](const std::string& path) {
            return client_settings.Clear(path);
          },
      .harden_logs = dirs::HardenLogs,
      .remove_directory =
          [data_root](const std::string& dir) {
            return dirs::SafeRemoveAll(dir, data_root, dirs::kMarkerName);
          },
      .clear_last_known_good = &last_known_good,
      .data_root = data_root,
      .now = base::Now,
      .new_id = base::NewId,
  });
  auto& safety = core.keep.Make<snapshots::SafetySnapshotterFunc>(
      [&service](const base::Context& ctx, std::string_view instance_id,
                 std::string_view reason,
                 const std::map<std::string, std::string>& context)
          -> base::Status {
        // A failure ends the lambda with that error; on success the created snapshot is dropped,
        // as callers need only know that it exists.
        KST_TRY(service.CreateSafety(ctx, instance_id, reason, context));
        return base::Ok();
      });
  // The adapters are published under their concrete types, which gives later wiring access to
  // Fill.
  services.Publish(SnapshotServices{
      .snapshots = &service,
      .store = &store,
      .safety = &safety,
      .mods = &mods,
      .catalog = &catalog,
      .last_known_good = &last_known_good,
  });
}

}  // namespace kestrune::app
