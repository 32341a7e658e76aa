// Instance folders: allocation of a new folder under the storage lock, the
// owner-only log folder and launch logs, and guarded removal of a whole
// folder.
#pragma once

#include <functional>
#include <memory>
#include <semaphore>
#include <string>

#include "base/error.hpp"
#include "internal/instances/directories.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"

namespace kestrune::platform::instancedirectory {

// The file that marks a folder as an instance folder the launcher manages;
// it holds the instance id.
inline constexpr std::string_view kMarkerName = ".kestrune-instance";

// Brings the mod folders of an instance folder into their current layout.
using LayoutFunc = std::function<base::Status(const std::string& directory)>;

// One Storage exists for the whole run. Allocate waits for the storage
// lock, which the returned allocation holds until it is committed or
// rolled back (from any thread); a dropped allocation rolls back.
class Storage final : public instances::DirectoryStorage {
 public:
  // `data_root` is the data folder, which no instance folder may hold.
  explicit Storage(LayoutFunc layout, std::string data_root = {});

  // Refuses a folder that CheckInstanceFolder refuses, before touching
  // anything. Creates the folder (with its parents, 0755) or adopts an existing
  // one, writes the marker exclusively (0600; INSTANCE_DIRECTORY_CONFLICT when
  // one is there, touching nothing), lays out the mod folders and hardens
  // Logs. On failure everything done is undone and the lock released.
  base::Result<std::unique_ptr<instances::DirectoryAllocation>> Allocate(
      const std::string& directory, const std::string& instance_id) override;

 private:
  friend class Allocation;
  LayoutFunc layout_;
  std::string data_root_;
  std::binary_semaphore lock_{1};
};

// Creates `logs` (0700) below a real instance folder and restricts it and
// everything below it to the owner: folders 0700, files 0600, each changed
// through a descriptor opened without following links. A link anywhere
// fails with "log path contains a symlink", a special file with "log path
// contains a non-regular file"; entries before it are already restricted.
base::Status HardenLogs(const std::string& logs);

// The launch coordinator's view of the log folder.
class LaunchLogs {
 public:
  base::Status Harden(const std::string& logs) const {
    return HardenLogs(logs);
  }
  // Creates a new launch log exclusively (0600) and returns it open for
  // writing; an existing file fails and is left alone.
  base::Result<confinedfs::Fd> Open(const std::string& path) const;
};

}  // namespace kestrune::platform::instancedirectory
