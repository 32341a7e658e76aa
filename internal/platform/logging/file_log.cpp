#include "internal/platform/logging/file_log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "internal/platform/logging/redact.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::logging::internal {

namespace {

using securefs::ErrnoError;
using securefs::WriteAll;

bool IsLogFileName(std::string_view name) {
  return name.size() >= 13 && name.starts_with("launcher-") &&
         name.ends_with(".log");
}

std::string PathOf(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}

}  // namespace

std::string LogFileName(base::Time t) {
  std::time_t sec = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  gmtime_r(&sec, &tm);
  return fmt::format("launcher-{:04}{:02}{:02}-{:02}{:02}{:02}.log",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

void PruneLogFiles(int dir_fd, std::string_view current, int keep) {
  int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  struct Candidate {
    std::string name;
    struct timespec mtime;
    bool has_time;
  };
  std::vector<Candidate> files;
  while (const struct dirent* e = ::readdir(dir)) {
    // The running log always stays, whatever the names or the clocks of
    // the others; it takes one of the kept places.
    if (!IsLogFileName(e->d_name) || e->d_name == current) continue;
    struct stat st;
    bool ok = ::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok && S_ISDIR(st.st_mode)) continue;
    files.push_back({e->d_name, ok ? st.st_mtim : timespec{}, ok});
  }
  ::closedir(dir);
  const size_t others = static_cast<size_t>(keep) - (current.empty() ? 0 : 1);
  if (files.size() <= others) return;
  // Newest first; a file whose time cannot be read counts as oldest.
  std::sort(files.begin(), files.end(),
            [](const Candidate& a, const Candidate& b) {
              if (a.has_time != b.has_time) return a.has_time;
              if (a.mtime.tv_sec != b.mtime.tv_sec)
                return a.mtime.tv_sec > b.mtime.tv_sec;
              return a.mtime.tv_nsec > b.mtime.tv_nsec;
            });
  for (size_t i = others; i < files.size(); ++i) {
    ::unlinkat(dir_fd, files[i].name.c_str(), 0);
  }
}

void FileLog::RecordFailure(const base::Error& err) {
  healthy_ = false;
  last_error_ = Redact(err.Text());
}

namespace {

// The folder itself, never a link in its place: the log must not be
// written, nor other files pruned, wherever a planted link points.
base::Result<int> OpenLogFolder(const std::string& folder) {
  int fd =
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  int err = errno;
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return base::Fail(base::Error(fmt::format(
        "the log folder {} is a symbolic link; logs are not written through "
        "it",
        folder)));
  }
  return base::Fail(ErrnoError("open", folder, err));
}

}  // namespace

bool FileLog::OpenLocked() {
  // Nothing here may log: the caller holds the file mutex, and a record
  // would come back to it.
  if (auto st = securefs::MakeDirs(folder_, securefs::kDirMode); !st) {
    RecordFailure(st.error());
    return false;
  }
  base::Result<int> dir_fd = OpenLogFolder(folder_);
  if (!dir_fd) {
    RecordFailure(dir_fd.error());
    return false;
  }
  std::string name = LogFileName(base::Now());
  std::string path = PathOf(folder_, name);
  int fd = ::openat(*dir_fd, name.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                    securefs::kFileMode);
  if (fd < 0) {
    RecordFailure(ErrnoError("open", path, errno));
    ::close(*dir_fd);
    return false;
  }
  // The umask may have narrowed the mode of a new file, or the file came
  // from elsewhere: owner-only either way.
  ::fchmod(fd, securefs::kFileMode);
  fd_ = fd;
  path_ = path;
  if (!header_.empty()) {
    if (auto st = WriteAll(fd_, header_ + "\n\n", path_); !st) {
      ::close(std::exchange(fd_, -1));
      ::close(*dir_fd);
      RecordFailure(st.error());
      return false;
    }
  }
  PruneLogFiles(*dir_fd, name, keep_);
  ::close(*dir_fd);
  healthy_ = true;
  return true;
}

bool FileLog::WriteLocked(std::string_view line) {
  if (auto st = WriteAll(fd_, line, path_); !st) {
    RecordFailure(st.error());
    ::close(std::exchange(fd_, -1));
    return false;
  }
  healthy_ = true;
  return true;
}

base::Status FileLog::CloseLocked() {
  if (fd_ < 0) return base::Ok();
  if (::close(std::exchange(fd_, -1)) != 0) {
    base::Error err = ErrnoError("close", path_, errno);
    RecordFailure(err);
    return base::Fail(err);
  }
  return base::Ok();
}

void FileLog::Write(std::string_view line) {
  std::scoped_lock lock(mu_);
  if (!configured_) return;
  if (fd_ < 0 && !OpenLocked()) return;
  WriteLocked(line);
}

void FileLog::SetDirectory(const std::string& folder, int keep,
                           SnapshotFn snapshot) {
  std::scoped_lock lock(mu_);
  folder_ = folder;
  configured_ = healthy_ = !folder.empty();
  keep_ = keep > 0 ? keep : kDefaultKeepFiles;
  last_error_.clear();
  (void)CloseLocked();
  if (!configured_ || !OpenLocked()) return;
  if (copied_) return;
  copied_ = true;
  std::string line;
  for (const Entry& entry : snapshot()) {
    line.clear();
    entry.AppendPlain(line);
    line += '\n';
    if (!WriteLocked(line)) return;
  }
}

std::string FileLog::Directory() {
  std::scoped_lock lock(mu_);
  return folder_;
}

FileStatus FileLog::Status() {
  std::scoped_lock lock(mu_);
  return {configured_, fd_ >= 0, healthy_, last_error_};
}

void FileLog::SetHeader(std::string header) {
  std::scoped_lock lock(mu_);
  header_ = std::move(header);
}

base::Status FileLog::Flush() {
  std::scoped_lock lock(mu_);
  if (fd_ < 0) return base::Ok();
  if (::fsync(fd_) != 0) {
    base::Error err = ErrnoError("sync", path_, errno);
    RecordFailure(err);
    return base::Fail(err);
  }
  healthy_ = true;
  return base::Ok();
}

base::Status FileLog::Close() {
  std::scoped_lock lock(mu_);
  return CloseLocked();
}

void FileLog::ClearCopied() {
  std::scoped_lock lock(mu_);
  copied_ = false;
}

}  // namespace kestrune::platform::logging::internal
