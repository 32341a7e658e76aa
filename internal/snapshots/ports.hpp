// What the snapshot service needs of the world, one small interface each.
// The snapshot store and the file-system side of a snapshot are provided by
// internal/platform/snapshots; the record readers by the composition root's
// adapters over the other services.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::snapshots {

// The snapshots on disk: {root}/{instance id}/{snapshot id}/ with
// manifest.json and data/, staging folders ".tmp-*" beside them. Ids are
// single path segments (VALIDATION_ERROR "Invalid snapshot identifier").
class Storage {
 public:
  virtual ~Storage();
  // The folder of one snapshot; neither created nor required to exist.
  virtual base::Result<std::string> SnapshotDir(
      std::string_view instance_id, std::string_view snapshot_id) const = 0;
  // `folder`/data, for snapshot and staging folders alike.
  virtual std::string DataDir(std::string_view folder) const = 0;
  // A new, empty staging folder (0700) beside the instance's snapshots.
  virtual base::Result<std::string> TempDir(std::string_view instance_id) = 0;
  // The instance's snapshots with readable manifests, newest first; empty
  // when it has none.
  virtual base::Result<std::vector<InstanceSnapshot>> List(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // The manifest of a folder, checked; a missing folder or file gives the
  // not-exist error.
  virtual base::Result<Manifest> ReadManifest(std::string_view folder) = 0;
  virtual base::Status WriteManifest(std::string_view folder,
                                     const Manifest& manifest) = 0;
  // SNAPSHOT_NOT_FOUND when absent, SNAPSHOT_INVALID when it is no folder.
  virtual base::Status Remove(std::string_view instance_id,
                              std::string_view snapshot_id) = 0;
  // Bytes of the regular files below the folder's data/ (0 without one).
  virtual base::Result<int64_t> Size(std::string_view folder) = 0;
  // Gives a filled staging folder its final name once its content is on
  // the disk; an existing final folder is never replaced.
  virtual base::Status Commit(std::string_view staging,
                              std::string_view final_dir) = 0;
  // Removes a staging folder with everything in it.
  virtual base::Status Discard(std::string_view staging) = 0;
  // Whether `name` (one plain file name) is a regular file, not a link, in
  // the folder `data_subfolder` ("Mods", ...) of the snapshot's data/.
  virtual bool HasDataFile(std::string_view folder,
                           std::string_view data_subfolder,
                           std::string_view name) const = 0;
};

// Reports the bytes of one copied file.
using ProgressFunc = std::function<void(int64_t bytes)>;
// Client-settings content in, sanitised content out.
using ClientSettingsSanitizer =
    std::function<base::Result<std::string>(std::string_view)>;

struct CopyResult {
  int64_t bytes = 0;
  int worlds = 0;
};

// The file-system side of a snapshot that is not the store's layout: the
// tree copy, the sizes of single files and the check of a source folder.
class DataFiles {
 public:
  virtual ~DataFiles();
  // VALIDATION_ERROR "Unsafe snapshot path" when the folder is, or holds,
  // a folder a copy must never enter (the data folder, the home folder).
  virtual base::Status CheckSource(std::string_view source) const = 0;
  // Copies the instance folder `source` into `target` (created as needed),
  // leaving out the instance marker, credential-injection markers and the
  // cleaned absolute paths in `skip`, sanitising every client-settings
  // file. A link or special file fails the copy. Cancellation takes effect
  // between files.
  virtual base::Result<CopyResult> Copy(
      const base::Context& ctx, std::string_view source, std::string_view target,
      const std::set<std::string>& skip, const ProgressFunc& progress,
      const ClientSettingsSanitizer& sanitize) = 0;
  // The size of the file at `path`, links followed; nullopt when its status
  // cannot be read or it is a folder.
  virtual std::optional<int64_t> FileSize(std::string_view path) const = 0;
  // The cleaned absolute form of a path; nullopt when it cannot be made.
  virtual std::optional<std::string> Absolute(std::string_view path) const = 0;
};

// The file-system side of a restore: a staging folder beside the instance
// folder, what goes into it, and the swap that makes it the instance
// folder. Paths are absolute. Calls for one staging folder come from one
// restore; PlaceMod may run on several threads at once.
class RestoreFiles {
 public:
  virtual ~RestoreFiles();
  // A new ".kestrune-restore-<random>" folder (0700) in the instance
  // folder's parent.
  virtual base::Result<std::string> CreateStaging(
      std::string_view instance_dir) = 0;
  // Copies a snapshot's data folder (missing: nothing) into the staging
  // folder, leaving out marker, injection-marker and journal files,
  // sanitising client settings; links and special files fail it.
  virtual base::Result<int64_t> CopyData(
      const base::Context& ctx, std::string_view data_dir,
      std::string_view staging, const ProgressFunc& progress,
      const ClientSettingsSanitizer& sanitize) = 0;
  // The instance marker (0600), created exclusively.
  virtual base::Status WriteMarker(std::string_view staging,
                                   std::string_view instance_id) = 0;
  // Copies `source` into `staging`/`subfolder` (made 0755) under
  // `file_name`, created exclusively (0644): an existing file fails.
  // Cancellation stops the copy between reads. Returns the placed path.
  virtual base::Result<std::string> PlaceMod(const base::Context& ctx,
                                             std::string_view staging,
                                             std::string_view subfolder,
                                             std::string_view file_name,
                                             const std::string& source) = 0;
  // The size of a regular file that is no link; the status error else.
  virtual base::Result<int64_t> RegularFileSize(const std::string& path) = 0;
  virtual base::Status WriteJournal(std::string_view staging,
                                    const RestoreJournal& journal) = 0;
  // Flushes the staging folder, puts it in place of the instance folder
  // and flushes the parent. Returns where the previous tree now lies (to
  // be removed). On failure the instance folder is as it was and the
  // staging folder is gone, unless the previous folder could not be moved
  // back (then both stay, logged).
  virtual base::Result<std::string> Swap(std::string_view staging,
                                         std::string_view instance_dir) = 0;
  virtual base::Status RemoveJournal(std::string_view instance_dir) = 0;
  virtual base::Status Discard(std::string_view staging) = 0;
};

class InstanceReader {
 public:
  virtual ~InstanceReader();
  // INSTANCE_NOT_FOUND "Instance not found" when there is none.
  virtual base::Result<InstanceRef> GetInstance(const base::Context& ctx,
                                                std::string_view id) = 0;
};

// The installed-mod records of instances.
class ModStore {
 public:
  virtual ~ModStore();
  // The records brought in step with the instance's mod folders.
  virtual base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  virtual base::Status SaveMod(const base::Context& ctx,
                               const InstalledMod& mod) = 0;
  virtual base::Status DeleteMod(const base::Context& ctx,
                                 std::string_view id) = 0;
  // In one transaction: the instance's records become exactly `records`
  // (ids kept, so replacing twice gives the same rows).
  virtual base::Status ReplaceMods(
      const base::Context& ctx, std::string_view instance_id,
      const std::vector<InstalledMod>& records) = 0;
};

// The shared store of downloaded mod files and the catalog behind it.
class Catalog {
 public:
  virtual ~Catalog();
  // The stored entry of one release.
  virtual base::Result<DownloadedRelease> GetDownloadedMod(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id) = 0;
  // That release, downloaded into the shared store when missing.
  virtual base::Result<DownloadedRelease> DownloadRelease(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id) = 0;
};

class ArchiveInfoReader {
 public:
  virtual ~ArchiveInfoReader();
  virtual base::Result<ArchiveInfo> ReadArchiveInfo(
      const std::string& path) = 0;
};

// The last-known-good record's hold on a snapshot.
class LastKnownGoodReference {
 public:
  virtual ~LastKnownGoodReference();
  // The snapshot the instance's record names; empty when none or unreadable.
  virtual std::string ProtectedSnapshotID(const base::Context& ctx,
                                          std::string_view instance_id) = 0;
  // Drops the record's reference when it names that snapshot.
  virtual void ClearSnapshotReference(const base::Context& ctx,
                                      std::string_view instance_id,
                                      std::string_view snapshot_id) = 0;
};

class DiskSpaceChecker {
 public:
  virtual ~DiskSpaceChecker();
  // Bytes free for this user on the volume of `path`.
  virtual base::Result<int64_t> Available(const std::string& path) const = 0;
};

// Bytes of the regular files below a folder.
using TotalSizeFunc = std::function<base::Result<int64_t>(
    const base::Context& ctx, const std::string& folder)>;
// Strips injected credentials from a client-settings file.
using ClientSettingsClearer = std::function<base::Status(const std::string&)>;
// Restricts an instance's log folder to the current user.
using LogHardener = std::function<base::Status(const std::string&)>;
// Removes a managed folder whole.
using DirectoryRemover = std::function<base::Status(const std::string&)>;
using Clock = std::function<base::Time()>;
using IDGenerator = std::function<std::string()>;

}  // namespace kestrune::snapshots
