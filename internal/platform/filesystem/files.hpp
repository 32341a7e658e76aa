// Small file operations shared by the version adapters. Failures are the
// system's errors, naming the call and the path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::filesystem {

// Removes a file (or empty folder entry); a missing one is no failure.
base::Status RemoveFile(const std::string& path);
// Removes a path with everything inside it without following links; a
// missing one is no failure.
base::Status RemoveTree(const std::string& path);
// Adds the execute bit wherever the read bit is set (owner, group, other).
base::Status MakeExecutable(const std::string& path);
// Creates the folder and its missing parents with `mode` (before umask).
base::Status MakeDirs(const std::string& path, mode_t mode);

// One entry of a walk: its path, its path relative to the walk's root
// ("" for the root itself) and its lstat.
struct WalkEntry {
  const std::string& path;
  const std::string& relative;
  const struct ::stat& info;
};
using WalkFunc = std::function<base::Status(const WalkEntry& entry)>;

// Visits `root` and everything below it depth first, the entries of each
// folder in ascending byte order of their names, without following links.
// Returns the visitor's first failure, a walk failure, or the context's
// error when it ends (checked before every entry). The visitor may return
// kStopWalk to end the walk early with success.
base::Status Walk(const base::Context& ctx, const std::string& root,
                  const WalkFunc& visit);
extern const base::Error kStopWalk;

// The sum of the sizes of every entry under `dir` that is not a folder
// (links count their own size).
base::Result<int64_t> DirectorySize(const base::Context& ctx,
                                    const std::string& dir);

}  // namespace kestrune::platform::filesystem
