/*
 * Turns system calls on paths and descriptors into results whose errors carry the path. Marker
 * reads all pass through ReadExact, with ReadTrimmed on top, so one set of type and size checks
 * covers both. Copies go from CopyFileSynced, which opens, flushes and closes, to CopyContents,
 * which only moves bytes between open descriptors. Nothing is remembered between calls, so the
 * caller decides the order, such as clearing old database files before copying new ones.
 */
#include "internal/platform/dataroot/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/text.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::dataroot::files {

namespace fs = std::filesystem;

// An absolute name replaces dir: joining "/a" and "/b" gives "/b".
std::string Join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

base::Result<std::optional<struct stat>> Examine(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  // ENOTDIR means a parent in the path is not a folder, so nothing can exist below it.
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<struct stat>();
  return base::Fail(securefs::ErrnoError("lstat", path, errno));
}

base::Result<std::optional<std::string>> ReadExact(const std::string& path) {
  // Without following a link and without blocking: a named pipe or a device
  // in place of a marker must not hold start-up, a link must not make the
  // launcher read some other file.
  int fd = open(path.c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a link.
    if (errno == ELOOP) {
      return base::Fail(base::Error(fmt::format(
          "{} is a symbolic link, not a launcher file", base::Quote(path))));
    }
    return base::Fail(securefs::ErrnoError("open", path, errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    close(fd);
    return base::Fail(securefs::ErrnoError("stat", path, err));
  }
  // Checked on the open descriptor, so the file examined is the one read, even if the path is
  // replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return base::Fail(base::Error(
        fmt::format("{} is not a regular file", base::Quote(path))));
  }
  // One read past the bound tells a file that grew since fstat.
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return base::Fail(securefs::ErrnoError("read", path, err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    // Counts the bytes really read: 65536 pass, 65537 are refused. Memory stays bounded, as at
    // most one 8 KiB buffer is added before each check.
    if (content.size() > kMaxLauncherFileSize) {
      close(fd);
      return base::Fail(base::Error(
          fmt::format("{} is larger than {} KiB; it is not a launcher file",
                      base::Quote(path), kMaxLauncherFileSize / 1024)));
    }
  }
  close(fd);
  return std::optional<std::string>(std::move(content));
}

// A missing file and one holding only white space both give "", so callers that must tell them
// apart use ReadExact.
base::Result<std::string> ReadTrimmed(const std::string& path) {
  KST_ASSIGN(std::optional<std::string> content, ReadExact(path));
  if (!content) return std::string();
  return std::string(base::TrimSpace(*content));
}

base::Status WriteAtomic(const std::string& path, const std::string& content) {
  return atomicfile::Write(path, content);
}

// A folder with something in it is a failure, so FinishPending cannot delete a filled target when
// it clears the way for its rename.
base::Status Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(securefs::ErrnoError("remove", path, ec.value()));
  }
  return base::Ok();
}

base::Status RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(securefs::ErrnoError("remove", path, ec.value()));
  }
  return base::Ok();
}

base::Status CopyContents(int in, int out, const std::string& from,
                          const std::string& to, const ChunkFunc& on_chunk) {
  constexpr size_t kChunk = 8 << 20;
  bool plain = false;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n;
    if (!plain) {
      // Null offsets make the call advance both descriptors' own positions, so a later switch to
      // plain reads carries on where the last chunk ended. It may copy less than kChunk; only 0
      // means the end.
      n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                    errno == EOPNOTSUPP)) {
        plain = true;  // this file system cannot: plain reads and writes
        continue;
      }
    } else {
      // Allocated only once the fallback is needed, then reused for each chunk.
      if (buffer.empty()) buffer.resize(1 << 20);
      n = read(in, buffer.data(), buffer.size());
      if (n > 0) {
        KST_TRY(securefs::WriteAll(
            out, std::string_view(buffer.data(), static_cast<size_t>(n)), to));
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(securefs::ErrnoError("copy", from, errno));
    }
    if (n == 0) return base::Ok();
    if (on_chunk) KST_TRY(on_chunk(n));
  }
}

// A failure can leave a partial destination behind; a repeated call truncates it and starts again.
base::Status CopyFileSynced(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Fail(securefs::ErrnoError("open", from, errno));
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    close(in);
    return base::Fail(securefs::ErrnoError("create", to, err));
  }
  base::Status status = CopyContents(in, out, from, to, nullptr);
  // FinishPending renames the copy and writes the pointer after this returns, so the bytes must
  // already be on disk by then.
  if (status && fsync(out) != 0) {
    status = base::Fail(securefs::ErrnoError("fsync", to, errno));
  }
  // The close comes first in the condition, so it runs even after a failure, but its error is kept
  // only when nothing failed earlier.
  if (close(out) != 0 && status) {
    status = base::Fail(securefs::ErrnoError("close", to, errno));
  }
  close(in);
  return status;
}

}  // namespace kestrune::platform::dataroot::files
