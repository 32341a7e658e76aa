#include "internal/platform/dataroot/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/text.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"

namespace kestrune::platform::dataroot::files {

namespace fs = std::filesystem;

base::Error ErrnoError(std::string_view op, const std::string& path, int err) {
  return base::Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

std::string Clean(const std::string& path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string Join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

base::Result<std::optional<struct stat>> Examine(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<struct stat>();
  return base::Fail(ErrnoError("lstat", path, errno));
}

base::Result<std::optional<std::string>> ReadExact(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return base::Fail(ErrnoError("open", path, errno));
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return base::Fail(ErrnoError("read", path, err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(content));
}

base::Result<std::string> ReadTrimmed(const std::string& path) {
  KST_ASSIGN(std::optional<std::string> content, ReadExact(path));
  if (!content) return std::string();
  return std::string(base::TrimSpace(*content));
}

base::Status WriteAtomic(const std::string& path, const std::string& content) {
  return atomicfile::Write(path, content);
}

base::Status Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(ErrnoError("remove", path, ec.value()));
  }
  return base::Ok();
}

base::Status RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(ErrnoError("remove", path, ec.value()));
  }
  return base::Ok();
}

base::Status MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  // Create each missing level with 0700 so the umask cannot widen it.
  fs::path built;
  for (const fs::path& part : p) {
    built /= part;
    if (mkdir(built.c_str(), 0700) == 0) continue;
    if (errno == EEXIST) {
      struct stat st;
      if (stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return base::Fail(ErrnoError("mkdir", built.string(), ENOTDIR));
    }
    return base::Fail(ErrnoError("mkdir", built.string(), errno));
  }
  return base::Ok();
}

base::Status CopyFileSynced(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Fail(ErrnoError("open", from, errno));
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    close(in);
    return base::Fail(ErrnoError("create", to, err));
  }
  base::Status status = base::Ok();
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // File systems without copy_file_range: plain reads and writes.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP) {
      char buf[1 << 16];
      ssize_t r;
      while ((r = read(in, buf, sizeof buf)) != 0) {
        if (r < 0) {
          if (errno == EINTR) continue;
          status = base::Fail(ErrnoError("read", from, errno));
          break;
        }
        ssize_t off = 0;
        while (off < r) {
          ssize_t w = write(out, buf + off, static_cast<size_t>(r - off));
          if (w < 0) {
            if (errno == EINTR) continue;
            status = base::Fail(ErrnoError("write", to, errno));
            break;
          }
          off += w;
        }
        if (!status) break;
      }
      break;
    }
    status = base::Fail(ErrnoError("copy", to, errno));
    break;
  }
  if (status && fsync(out) != 0)
    status = base::Fail(ErrnoError("fsync", to, errno));
  if (close(out) != 0 && status)
    status = base::Fail(ErrnoError("close", to, errno));
  close(in);
  return status;
}

}  // namespace kestrune::platform::dataroot::files
