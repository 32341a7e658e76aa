#include "internal/platform/securefs/securefs.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.hpp"

namespace kestrune::platform::securefs {

namespace {

constexpr mode_t kPermissionBits = 07777;

bool UnsupportedByFileSystem(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// mkdir applies the umask, so the mode is set again on the new folder.
base::Status MakeOneDir(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) {
    if (::chmod(dir.c_str(), mode) != 0) {
      int err = errno;
      if (!UnsupportedByFileSystem(err)) {
        return base::Fail(ErrnoError("chmod", dir, err));
      }
    }
    return base::Ok();
  }
  int err = errno;
  if (err != EEXIST) return base::Fail(ErrnoError("mkdir", dir, err));
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    return base::Fail(ErrnoError("stat", dir, errno));
  }
  if (!S_ISDIR(st.st_mode))
    return base::Fail(ErrnoError("mkdir", dir, ENOTDIR));
  return base::Ok();
}

}  // namespace

base::Error ErrnoError(std::string_view op, const std::filesystem::path& path,
                       int err) {
  return base::Error(
      fmt::format("{} {}: {}", op, path.string(), std::strerror(err)));
}

base::Status WriteAll(int fd, std::string_view data,
                      const std::filesystem::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(ErrnoError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Status Apply(const std::filesystem::path& path, mode_t mode,
                   bool /*inheritable*/) {
  mode &= kPermissionBits;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return base::Fail(ErrnoError("stat", path, errno));
  }
  if ((st.st_mode & kPermissionBits) == mode) {
    base::log::Debug("securefs: DACL already applied",
                     {{"path", path.string()}});
    return base::Ok();
  }
  if (::chmod(path.c_str(), mode) != 0) {
    int err = errno;
    if (UnsupportedByFileSystem(err)) return base::Ok();
    return base::Fail(ErrnoError("chmod", path, err));
  }
  return base::Ok();
}

base::Status MakeDirs(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return base::Fail(ErrnoError("mkdir", path, ENOENT));
  std::filesystem::path built;
  for (const auto& part : path.lexically_normal()) {
    if (part.empty()) continue;  // the empty element of a trailing separator
    built /= part;
    if (part == built.root_path() || part == "." || part == "..") continue;
    KST_TRY(MakeOneDir(built, mode));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::securefs
