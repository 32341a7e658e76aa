#include "internal/platform/filesystem/disk_space.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "base/fserror.hpp"
#include "base/url.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::filesystem {

namespace fs = std::filesystem;

base::Result<int64_t> DiskSpace::Available(const std::string& path) const {
  if (path.find('\0') != std::string::npos) {
    return base::Fail(securefs::ErrnoError("statvfs", path, EINVAL));
  }
  struct statvfs info;
  if (::statvfs(path.c_str(), &info) != 0) {
    return base::Fail(securefs::ErrnoError("statvfs", path, errno));
  }
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t blocks = info.f_bavail;
  const uint64_t size = info.f_frsize;
  if (size != 0 && blocks > kMax / size) return static_cast<int64_t>(kMax);
  return static_cast<int64_t>(blocks * size);
}

base::Result<int64_t> ImportDiskSpace::Available(
    const std::string& path) const {
  std::error_code ec;
  fs::path current = fs::absolute(path, ec);
  if (ec) return base::Fail(securefs::ErrnoError("absolute", path, ec.value()));
  current = base::CleanPath(current.string());
  for (;;) {
    struct stat st;
    if (::stat(current.c_str(), &st) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) {
      return base::Fail(securefs::ErrnoError("stat", current, errno));
    }
    const fs::path parent = current.parent_path();
    if (parent == current) return base::Fail(base::kErrNotExist);
    current = parent;
  }
  return DiskSpace().Available(current.string());
}

}  // namespace kestrune::platform::filesystem
