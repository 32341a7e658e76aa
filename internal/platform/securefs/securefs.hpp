// Owner-only access for the launcher's private files and folders: POSIX
// modes 0600 for files and 0700 for folders, set explicitly so that the
// process umask cannot widen or narrow them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestrune::platform::securefs {

inline constexpr mode_t kFileMode = 0600;
inline constexpr mode_t kDirMode = 0700;

// Gives `path` exactly the permission bits `mode`, through a descriptor of
// the path itself: a symbolic link is refused, never followed, so a link
// planted in a private folder cannot widen or narrow another file. A path
// that already has the bits is left alone. `inheritable` marks a folder whose
// contents should be private too: POSIX modes are not inherited, so the
// files inside get their own mode when they are written. A file system
// without permission bits counts as success. Failures are the system's
// errors, naming the call and the path.
base::Status Apply(const std::filesystem::path& path, mode_t mode,
                   bool inheritable);

// Creates `path` and its missing parents; every folder created here gets
// exactly `mode`. Existing folders are left as they are; an existing path
// that is not a folder is a failure.
base::Status MakeDirs(const std::filesystem::path& path,
                      mode_t mode = kDirMode);

// Writes all of `data` to the descriptor, retrying short and interrupted
// writes; a failure names `path` (a text, so that no path object is built
// per call on the log's hot path).
base::Status WriteAll(int fd, std::string_view data, const std::string& path);

// The fchmod that Apply calls; null restores the system's. Lets a test play
// a file system without permission bits (ENOTSUP).
using FchmodFunc = int (*)(int fd, mode_t mode);
void SetFchmodForTesting(FchmodFunc func);

// "op path: reason" for a failed system call, as the callers report it.
base::Error ErrnoError(std::string_view op, const std::filesystem::path& path,
                       int err);

}  // namespace kestrune::platform::securefs
