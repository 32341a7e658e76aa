// The snapshot service: takes manual and automatic (safety) snapshots of an
// instance's folder, keeps the newest automatic ones, lists, reads and
// deletes snapshots. A snapshot runs on the caller's thread with the
// caller's context and reports through its own "snapshot_create"
// operation record; it holds one count of the mutation gate and the
// instance's busy slot for its whole length.
//
// The service keeps no state of its own; every method may be called from
// any thread. Order of holds: the gate, then the registry and the slot.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/mutations/reservations.hpp"
#include "internal/mutations/slot.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/operation.hpp"
#include "internal/settings/reader.hpp"
#include "internal/snapshots/ports.hpp"
#include "internal/snapshots/readers.hpp"
#include "internal/snapshots/records.hpp"
#include "internal/versions/reader.hpp"

namespace kestrune::snapshots {

inline constexpr std::string_view kOperationType = "snapshot_create";
inline constexpr std::string_view kRestoreOperationType = "snapshot_restore";
inline constexpr std::string_view kRunningMessage =
    "Stop the game before modifying this instance";
inline constexpr std::string_view kManualFailure = "Could not create snapshot";
inline constexpr std::string_view kSafetyFailure =
    "Could not create a safety backup. The instance was not modified";

// The restore's failure to copy a snapshot's files.
extern const base::Error kErrSnapshotDataNotRestored;

// The message shown when a mod of a restore failed: a release the catalog
// no longer offers, or the download's own message.
std::string ModRestoreMessage(const base::Error& failure);

// The mod entries of a snapshot and the mod files its copy leaves out.
struct ModManifestResult {
  std::vector<Mod> entries;
  std::set<std::string> skip;  // cleaned absolute paths
};

class Service final : public SnapshotReader, public ModConfiguration {
 public:
  struct Ports {
    Storage* storage = nullptr;
    // Staging, mod files and the swap of a restore.
    RestoreFiles* restore_files = nullptr;
    // The tree copy and the file checks the domain cannot make itself.
    DataFiles* files = nullptr;
    InstanceReader* instances = nullptr;
    versions::VersionReader* versions = nullptr;
    ModStore* mods = nullptr;
    Catalog* catalog = nullptr;
    ArchiveInfoReader* archive_info = nullptr;
    settings::SettingsReader* settings = nullptr;
    operations::Manager* operations = nullptr;
    mutations::MutationGate* gate = nullptr;
    mutations::Slot* slot = nullptr;
    mutations::InstanceReservations* lock = nullptr;
    DiskSpaceChecker* disk_space = nullptr;  // may be null: no check
    TotalSizeFunc total_size;
    ClientSettingsSanitizer sanitize_settings;
    ClientSettingsClearer clear_client_settings;
    LogHardener harden_logs;
    DirectoryRemover remove_directory;
    LastKnownGoodReference* clear_last_known_good = nullptr;
    std::string data_root;  // the volume of the free-space check
    Clock now;
    IDGenerator new_id;
  };

  explicit Service(Ports ports) : p_(std::move(ports)) {}

  // A manual snapshot: refused while the game runs or another holder has
  // the instance. Returns the completed operation.
  base::Result<operations::Operation> Create(const base::Context& ctx,
                                             std::string_view instance_id);

  // An automatic snapshot for a caller that already holds the instance's
  // busy slot, followed by retention. With safety snapshots switched off,
  // an empty operation and no error.
  base::Result<operations::Operation> CreateSafety(
      const base::Context& ctx, std::string_view instance_id,
      std::string_view reason,
      const std::map<std::string, std::string>& context);

  // INSTANCE_NOT_FOUND for an unknown instance; newest first.
  base::Result<std::vector<InstanceSnapshot>> List(
      const base::Context& ctx, std::string_view instance_id) override;
  base::Result<Manifest> ReadManifest(const base::Context& ctx,
                                      std::string_view instance_id,
                                      std::string_view snapshot_id) override;
  // Whether the snapshot exists for this instance and a restore can bring
  // back all its mods. Never fails.
  bool IsRestorable(const base::Context& ctx, std::string_view instance_id,
                    std::string_view snapshot_id) override;
  // The installed version's name, or the id itself.
  std::string GameVersionName(const base::Context& ctx,
                              std::string_view version_id) override;
  // Allowed while the game runs, refused while the instance is held.
  base::Status Delete(const base::Context& ctx, std::string_view instance_id,
                      std::string_view snapshot_id);

  // Puts the instance folder back as the snapshot recorded it, then (format
  // 2) brings the catalog mods back and makes the mod records match what
  // was placed. Runs on the caller's thread and reports through its own
  // "snapshot_restore" operation record; refused while the game runs or
  // another holder has the instance.
  base::Status Restore(const base::Context& ctx, std::string_view instance_id,
                       std::string_view snapshot_id);

  base::Result<std::vector<InstalledMod>> ListInstalledMods(
      const base::Context& ctx, std::string_view instance_id) override;
  std::vector<Mod> ModManifest(const base::Context& ctx,
                               const std::vector<InstalledMod>& mods) override;

 private:
  struct Request {
    std::string_view instance_id;
    std::string_view type;
    std::string_view reason;
    const std::map<std::string, std::string>* context;
  };

  base::Result<operations::Operation> CreateGuarded(const base::Context& ctx,
                                                    const Request& request);
  base::Result<operations::Operation> CreateLocked(const base::Context& ctx,
                                                   const Request& request);
  base::Result<operations::Operation> CreateCore(const base::Context& ctx,
                                                 const Request& request);
  ModManifestResult BuildModManifest(
      const base::Context& ctx, const std::vector<InstalledMod>& installed);
  base::Status EnsureSpace(int64_t needed) const;
  base::Status EnsureSpaceAt(int64_t needed, const std::string& path) const;

  struct RestoredMod;
  class RestoreRun;
  base::Status RestoreSnapshot(const base::Context& ctx,
                               const std::string& folder,
                               const InstanceRef& instance,
                               const Manifest& manifest);
  operations::Operation BeginRestore(const base::Context& ctx,
                                     const InstanceRef& instance, int64_t size);
  base::Result<std::string> PrepareRestoreStaging(const base::Context& ctx,
                                                  const std::string& folder,
                                                  const ProgressFunc& progress,
                                                  const InstanceRef& instance);
  base::Result<std::vector<RestoredMod>> RestoreSnapshotMods(
      const base::Context& ctx, const std::string& staging,
      const std::vector<Mod>& entries, operations::Operation& operation);
  base::Result<RestoredMod> RestoreSnapshotMod(const base::Context& ctx,
                                               const std::string& staging,
                                               const Mod& entry);
  base::Status ValidateRestoredMods(const std::vector<RestoredMod>& placed);
  base::Result<RestoreJournal> RestoredRecords(
      const std::string& staging, const std::vector<RestoredMod>& placed,
      const std::vector<Mod>& local_entries, const InstanceRef& instance,
      const operations::Operation& operation);
  void RemoveReplacedInstance(const std::string& old_dir,
                              const InstanceRef& instance);
  void RebuildInstanceMods(const base::Context& ctx,
                           const RestoreJournal& journal,
                           const InstanceRef& instance);
  void FinalizeRestore(const InstanceRef& instance,
                       operations::Operation& operation, int64_t size);
  int64_t ExpectedBytes(int64_t total, const std::set<std::string>& skip) const;
  void FinishOperation(operations::Operation& operation,
                       const base::Error& err, std::string_view code);
  ProgressFunc OperationProgress(operations::Operation& operation,
                                 double scale);
  void EnforceRetention(const base::Context& ctx, std::string_view instance_id,
                        int64_t keep);

  Ports p_;
};

}  // namespace kestrune::snapshots
