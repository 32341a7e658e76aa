#include "internal/platform/filesystem/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/fserror.hpp"
#include "base/url.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::filesystem {

namespace fs = std::filesystem;
using securefs::ErrnoError;

const base::Error kStopWalk = base::Sentinel("stop walk");

base::Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return base::Ok();
  return base::Fail(ErrnoError("remove", path, errno));
}

base::Status RemoveTree(const std::string& path) {
  const fs::path target(base::CleanPath(path));
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return base::Fail(ErrnoError("remove", path, EINVAL));
  }
  base::Result<confinedfs::Dir> parent =
      confinedfs::Dir::Open(target.parent_path().string());
  if (!parent) {
    if (base::Is(parent.error(), base::kErrNotExist)) return base::Ok();
    return base::Fail(parent.error());
  }
  return parent->RemoveAll(name);
}

base::Status MakeExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return base::Fail(ErrnoError("stat", path, errno));
  }
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = mode | ((mode & 0444) >> 2);
  if (wanted == mode) return base::Ok();
  if (::chmod(path.c_str(), wanted) != 0) {
    return base::Fail(ErrnoError("chmod", path, errno));
  }
  return base::Ok();
}

base::Status MakeDirs(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return base::Ok();
  int err = errno;
  if (err == ENOENT) {
    const std::string parent = fs::path(path).parent_path().string();
    if (parent.empty() || parent == path) {
      return base::Fail(ErrnoError("mkdir", path, err));
    }
    KST_TRY(MakeDirs(parent, mode));
    if (::mkdir(path.c_str(), mode) == 0) return base::Ok();
    err = errno;
  }
  if (err == EEXIST) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return base::Ok();
    }
    return base::Fail(ErrnoError("mkdir", path, ENOTDIR));
  }
  return base::Fail(ErrnoError("mkdir", path, err));
}

namespace {

// Visits the entries of `dir` (already visited itself), reached through
// folder handles, so a link swapped in for a folder is never followed.
base::Status WalkBelow(const base::Context& ctx, const confinedfs::Dir& dir,
                       const std::string& path, const std::string& relative,
                       const WalkFunc& visit) {
  KST_ASSIGN(const std::vector<confinedfs::Entry> entries, dir.List());
  for (const confinedfs::Entry& entry : entries) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    const std::string child = path + "/" + entry.name;
    const std::string child_relative =
        relative.empty() ? entry.name : relative + "/" + entry.name;
    KST_TRY(visit(WalkEntry{child, child_relative, entry.info}));
    if (!S_ISDIR(entry.info.st_mode)) continue;
    KST_ASSIGN(const confinedfs::Dir sub, dir.OpenDir(entry.name));
    KST_TRY(WalkBelow(ctx, sub, child, child_relative, visit));
  }
  return base::Ok();
}

base::Status WalkFrom(const base::Context& ctx, const std::string& root,
                      const WalkFunc& visit) {
  if (base::Error err = ctx.Err()) return base::Fail(err);
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) {
    return base::Fail(ErrnoError("lstat", root, errno));
  }
  const std::string relative;
  KST_TRY(visit(WalkEntry{root, relative, st}));
  if (!S_ISDIR(st.st_mode)) return base::Ok();
  KST_ASSIGN(const confinedfs::Dir dir, confinedfs::Dir::Open(root));
  return WalkBelow(ctx, dir, root, relative, visit);
}

}  // namespace

base::Status Walk(const base::Context& ctx, const std::string& root,
                  const WalkFunc& visit) {
  base::Status walked = WalkFrom(ctx, root, visit);
  if (!walked && walked.error().SameAs(kStopWalk)) return base::Ok();
  return walked;
}

base::Result<int64_t> DirectorySize(const base::Context& ctx,
                                    const std::string& dir) {
  int64_t total = 0;
  KST_TRY(Walk(ctx, dir, [&](const WalkEntry& entry) -> base::Status {
    if (!S_ISDIR(entry.info.st_mode)) total += entry.info.st_size;
    return base::Ok();
  }));
  return total;
}

}  // namespace kestrune::platform::filesystem
