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

void PruneLogFiles(const std::string& folder, int keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  struct Candidate {
    std::string name;
    struct timespec mtime;
    bool has_time;
  };
  std::vector<Candidate> files;
  while (const struct dirent* e = ::readdir(dir)) {
    if (!IsLogFileName(e->d_name)) continue;
    struct stat st;
    bool ok = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok && S_ISDIR(st.st_mode)) continue;
    files.push_back({e->d_name, ok ? st.st_mtim : timespec{}, ok});
  }
  ::closedir(dir);
  if (files.size() <= static_cast<size_t>(keep)) return;
  // Newest first; a file whose time cannot be read counts as oldest.
  std::sort(files.begin(), files.end(),
            [](const Candidate& a, const Candidate& b) {
              if (a.has_time != b.has_time) return a.has_time;
              if (a.mtime.tv_sec != b.mtime.tv_sec)
                return a.mtime.tv_sec > b.mtime.tv_sec;
              return a.mtime.tv_nsec > b.mtime.tv_nsec;
            });
  for (size_t i = static_cast<size_t>(keep); i < files.size(); ++i) {
    ::unlink(PathOf(folder, files[i].name).c_str());
  }
}

void FileLog::RecordFailure(const base::Error& err) {
  healthy_ = false;
  last_error_ = Redact(err.Text());
}

bool FileLog::OpenLocked() {
  // Nothing here may log: the caller holds the file mutex, and a record
  // would come back to it.
  if (auto st = securefs::MakeDirs(folder_, securefs::kDirMode); !st) {
    RecordFailure(st.error());
    return false;
  }
  std::string path = PathOf(folder_, LogFileName(base::Now()));
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  securefs::kFileMode);
  if (fd < 0) {
    RecordFailure(ErrnoError("open", path, errno));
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
      RecordFailure(st.error());
      return false;
    }
  }
  PruneLogFiles(folder_, keep_);
  healthy_ = true;
  return true;
}

bool FileLog::WriteLocked(std::string_view plain) {
  line_.assign(plain);
  line_ += '\n';
  if (auto st = WriteAll(fd_, line_, path_); !st) {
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

void FileLog::Write(std::string_view plain) {
  std::scoped_lock lock(mu_);
  if (!configured_) return;
  if (fd_ < 0 && !OpenLocked()) return;
  WriteLocked(plain);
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
  std::string plain;
  for (const Entry& entry : snapshot()) {
    plain.clear();
    entry.AppendPlain(plain);
    if (!WriteLocked(plain)) return;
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
