#include "internal/platform/securefs/securefs.hpp"

#include <fcntl.h>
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

FchmodFunc fchmod_func = ::fchmod;

// An open descriptor of `path` itself, never of what a link points to. A
// file the owner may not read is opened as a bare path; its mode is then
// changed through the descriptor's /proc entry, which names the opened
// file and not the path.
struct OpenedPath {
  int fd = -1;
  bool bare = false;
  ~OpenedPath() {
    if (fd >= 0) ::close(fd);
  }
};

base::Status OpenNoFollow(const std::filesystem::path& path, OpenedPath& out) {
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  out.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | kFlags);
  if (out.fd < 0 && errno == EACCES) {
    out.fd = ::open(path.c_str(), O_PATH | kFlags);
    out.bare = true;
  }
  if (out.fd >= 0) return base::Ok();
  int err = errno;
  struct stat st;
  if (err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return base::Fail(base::Error(fmt::format(
        "secure {}: a symbolic link; owner-only access is not applied "
        "through links",
        path.string())));
  }
  return base::Fail(ErrnoError("open", path, err));
}

int ChangeMode(const OpenedPath& opened, mode_t mode) {
  if (!opened.bare) return fchmod_func(opened.fd, mode);
  // A bare path descriptor is of a file or folder, never of a link (it was
  // opened without following one).
  std::string proc = fmt::format("/proc/self/fd/{}", opened.fd);
  return ::chmod(proc.c_str(), mode);
}

// Gives the opened path exactly `mode`; a file system without permission
// bits counts as success.
base::Status ApplyMode(const std::filesystem::path& path, mode_t mode,
                       bool log_match) {
  OpenedPath opened;
  KST_TRY(OpenNoFollow(path, opened));
  struct stat st;
  if (::fstat(opened.fd, &st) != 0) {
    return base::Fail(ErrnoError("stat", path, errno));
  }
  if ((st.st_mode & kPermissionBits) == mode) {
    if (log_match) {
      base::log::Debug("securefs: owner-only mode already set",
                       {{"path", path.string()}});
    }
    return base::Ok();
  }
  if (ChangeMode(opened, mode) != 0) {
    int err = errno;
    if (UnsupportedByFileSystem(err)) return base::Ok();
    return base::Fail(ErrnoError("chmod", path, err));
  }
  return base::Ok();
}

// mkdir applies the umask, so the mode is set again on the new folder.
base::Status MakeOneDir(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) {
    return ApplyMode(dir, mode, /*log_match=*/false);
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

base::Status WriteAll(int fd, std::string_view data, const std::string& path) {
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
  return ApplyMode(path, mode & kPermissionBits, /*log_match=*/true);
}

void SetFchmodForTesting(FchmodFunc func) {
  fchmod_func = func != nullptr ? func : ::fchmod;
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
