// Guarded removal of whole instance folders: only a folder that carries the
// marker file goes, and never "/", a mount point, the home folder, the data
// folder, a folder holding either of them, or a path shorter than five
// characters. No lock is taken: callers hold the instance's slot or own the
// folder alone.
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/instances/directories.hpp"

namespace kestrune::platform::instancedirectory {

struct RemovalTarget {
  std::string path;      // absolute
  bool managed = false;  // false: nothing is there
};

// Whether `path` (absolute, clean) is "/" or is or holds the data folder or
// the home folder: no removal or copy of it may run.
bool HoldsProtectedFolder(const std::string& path,
                          const std::string& data_root);

// VALIDATION_ERROR "Unsafe deletion path" for a protected path; "The
// directory is not managed by Kestrune; no files were deleted" for a folder
// without a readable marker; a missing folder is answered unmanaged.
base::Result<RemovalTarget> SafeRemovalPath(const std::string& directory,
                                            const std::string& data_root,
                                            std::string_view marker_name);

// VALIDATION_ERROR for a folder that must not become an instance folder:
// one that removal refuses as unsafe, or a system folder (the trees such
// as /etc and /usr, and /home, /var and the like themselves), judged both
// as named and with its links resolved. An empty data root is no folder.
base::Status CheckInstanceFolder(const std::string& directory,
                                 const std::string& data_root);

// Removes a managed folder whole; a missing one is not managed either.
base::Status SafeRemoveAll(const std::string& directory,
                           const std::string& data_root,
                           std::string_view marker_name);

// Moves a managed folder aside to ".<name>.kestrune-delete-" and 26 random
// Base32 characters in its parent (never replacing anything); a missing
// folder stages nothing. Restore moves it back; finalize removes it.
base::Result<instances::StagedRemoval> StageDirectoryRemoval(
    const std::string& directory, const std::string& data_root,
    std::string_view marker_name);

// Waits between attempts; replaceable so tests observe the attempts.
using WaitFunc = std::function<void(base::Duration)>;

// Removes the folder and everything in it without following links, in up
// to five attempts with 50, 100, ... ms between them. Folders lacking owner
// rwx get it first; files need no write bit to be unlinked here.
base::Status RemoveAllReliably(const std::string& directory,
                               const WaitFunc& wait = {});

}  // namespace kestrune::platform::instancedirectory
