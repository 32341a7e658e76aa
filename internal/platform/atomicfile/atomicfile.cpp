/*
 * Writes the data to a temporary file beside the target and renames it into place. Write runs the
 * steps in order: create the parent, open it, check the target, create the temporary file, fill
 * and rename it, then flush the folder and apply the permissions. From the opening of the parent
 * up to the folder flush, the steps go through one folder descriptor and plain names, so replacing
 * the parent's path midway can't redirect them.
 */
#include "internal/platform/atomicfile/atomicfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

namespace kestrune::platform::atomicfile {

namespace {

using securefs::ErrnoError;
using securefs::WriteAll;

// Closes on every path; Release hands the descriptor over for an explicit,
// checked close.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind so the destructor does not close the number a second time, when it might
  // already belong to another file.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string TempName() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // The remainder keeps the number to ten digits at most, without leading zeros. Uniqueness comes
  // from O_EXCL in CreateTemp, not from here.
  return std::string(kTempPrefix) + std::to_string(rng() % 10000000000ULL);
}

// The parent is opened without following a final link, so every later step
// works inside the very folder that was checked.
base::Result<int> OpenSafeParent(const std::filesystem::path& parent) {
  int fd =
      ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::Fail("atomic file parent is not a safe directory");
  return fd;
}

base::Status CheckTarget(int dir, const std::string& name,
                         const std::filesystem::path& path) {
  struct stat st;
  // The link itself is examined, so a symlink is refused even when it points to a regular file. A
  // missing target is fine: the rename will create it.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return base::Ok();
    return base::Fail(base::Wrap(ErrnoError("lstat", path, errno),
                                 "inspect atomic file target"));
  }
  if (!S_ISREG(st.st_mode)) {
    return base::Fail("atomic file target is not a regular file");
  }
  return base::Ok();
}

base::Result<int> CreateTemp(int dir, const std::filesystem::path& parent,
                             std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // `name` is an out parameter and holds the last name tried; the caller needs it for the rename
    // and the cleanup.
    name = TempName();
    int fd = ::openat(dir, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      securefs::kFileMode);
    if (fd >= 0) return fd;
    // Just a name collision is worth another try. Other errors, such as a full disk, would repeat
    // and are returned at once.
    if (errno != EEXIST) {
      return base::Fail(base::Wrap(ErrnoError("open", parent / name, errno),
                                   "create temporary file"));
    }
  }
  return base::Fail(base::Wrap(ErrnoError("open", parent / name, EEXIST),
                               "create temporary file"));
}

// Steps 5 to 9 of a write: everything after the temporary file exists, so
// the caller can delete it on any failure.
base::Status FillAndReplace(Fd& file, int dir, const std::string& temp_name,
                            const std::string& target_name,
                            const std::filesystem::path& temp,
                            std::string_view data, mode_t mode) {
  if (auto st = WriteAll(file.get(), data, temp); !st) {
    return base::Fail(base::Wrap(st.error(), "write temporary file"));
  }
  // The umask may have reduced the mode given at creation. Setting it on the temporary file,
  // before the flush and the rename, means the target never appears with other permissions.
  if (::fchmod(file.get(), mode) != 0) {
    return base::Fail(base::Wrap(ErrnoError("chmod", temp, errno),
                                 "set temporary file permissions"));
  }
  if (::fsync(file.get()) != 0) {
    return base::Fail(
        base::Wrap(ErrnoError("sync", temp, errno), "sync temporary file"));
  }
  // Closed before the rename because close can still report a write error, and then the old target
  // must stay. Release comes first so that Fd does not close the descriptor again.
  if (::close(file.Release()) != 0) {
    return base::Fail(
        base::Wrap(ErrnoError("close", temp, errno), "close temporary file"));
  }
  if (::renameat(dir, temp_name.c_str(), dir, target_name.c_str()) != 0) {
    return base::Fail(
        base::Wrap(ErrnoError("rename", temp, errno), "replace target file"));
  }
  return base::Ok();
}

}  // namespace

base::Status Write(const std::filesystem::path& path, std::string_view data,
                   mode_t mode) {
  std::filesystem::path parent = path.parent_path();
  // A bare name such as "state.json" has an empty parent path, which open would reject.
  if (parent.empty()) parent = ".";
  std::string target_name = path.filename().string();
  // A path ending in a slash, such as "dir/", has an empty file name.
  if (target_name.empty() || target_name == "." || target_name == "..") {
    return base::Fail("atomic file target is not a regular file");
  }
  if (auto st = securefs::MakeDirs(parent); !st) {
    return base::Fail(base::Wrap(st.error(), "create parent directory"));
  }
  KST_ASSIGN(int dir_fd, OpenSafeParent(parent));
  Fd dir(dir_fd);
  KST_TRY(CheckTarget(dir.get(), target_name, path));

  std::string temp_name;
  KST_ASSIGN(int file_fd, CreateTemp(dir.get(), parent, temp_name));
  Fd file(file_fd);
  if (auto st = FillAndReplace(file, dir.get(), temp_name, target_name,
                               parent / temp_name, data, mode);
      !st) {
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    // Reached with the temporary name already unlinked; had the rename succeeded, this branch
    // would not run.
    return st;
  }
  // The rename is durable only once the folder entry reaches the disk.
  if (::fsync(dir.get()) != 0) {
    return base::Fail(
        base::Wrap(ErrnoError("sync", parent, errno), "sync parent directory"));
  }
  // From the folder flush on, a failure is reported although the target already holds the new
  // data.
  if (auto st = securefs::Apply(path, mode, false); !st) {
    return base::Fail(base::Wrap(st.error(), "secure target permissions"));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::atomicfile
