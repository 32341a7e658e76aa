/*
 * Sets up instance folders so that a failed or abandoned creation can be undone, and restricts the
 * modes of log files and folders. Storage::Allocate takes the storage lock and hands it to an
 * Allocation, which keeps it until Commit or Rollback; destroying it uncommitted rolls back. The
 * undo steps compare recorded identities, so a folder or marker that was swapped meanwhile is left
 * alone. HardenLogs ends each preparation and walks the log folder through open handles, refusing
 * links and special files.
 */
#include "internal/platform/instancedirectory/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <vector>

#include "base/path.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::instancedirectory {

using base::BaseOf;
using base::ParentOf;
using confinedfs::Dir;
using confinedfs::Identity;
using confinedfs::IdentityOf;
using confinedfs::SystemError;

namespace {

// The identity of the entry at `path` without following a link; nullopt
// when nothing is there.
base::Result<std::optional<Identity>> CurrentIdentity(const std::string& path) {
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(path));
  if (!info) return std::nullopt;
  return IdentityOf(*info);
}

// rmdir that counts a folder gone or no longer empty as done.
base::Status RemoveIfEmpty(const std::string& path) {
  // POSIX lets rmdir report a folder with content as either ENOTEMPTY or EEXIST. Counting both as
  // done means that files put there by someone else survive a rollback.
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT || errno == ENOTEMPTY ||
      errno == EEXIST) {
    return base::Ok();
  }
  return base::Fail(SystemError("remove", path, errno));
}

constexpr mode_t kFolderMode = 0755;

}  // namespace

// One attempt at creating an instance folder, finished once by Commit or Rollback. It keeps a
// plain pointer to its Storage, which must outlive it, and must be built only after that storage's
// lock was acquired, because finishing it releases the lock.
class Allocation final : public instances::DirectoryAllocation {
 public:
  explicit Allocation(Storage* storage) : storage_(storage) {}
  // A destructor cannot report the outcome, so a caller that wants to know whether the undo worked
  // calls Rollback itself.
  ~Allocation() override { (void)Rollback(); }

  const std::string& Directory() const override { return directory_; }

  void Commit() override {
    if (released_) return;
    released_ = true;
    storage_->lock_.release();
  }

  // The flag is set before the undo, so the later call from the destructor does nothing and the
  // lock is released once. The lock is held until the undo is over, which keeps another allocation
  // from starting on a half-removed folder.
  base::Status Rollback() override {
    if (released_) return base::Ok();
    released_ = true;
    base::Status undone = Undo();
    storage_->lock_.release();
    return undone;
  }

  base::Status Prepare(const std::string& directory,
                       const std::string& instance_id);

 private:
  base::Status WriteMarker(const std::string& instance_id);
  base::Status Undo();
  base::Status UndoCreated();
  base::Status UndoAdopted();

  Storage* storage_;
  std::string directory_;
  // Recorded by Prepare before anything is written into the folder; WriteMarker and UndoCreated
  // compare the current folder with it.
  std::optional<Identity> directory_info_;
  std::string marker_path_;
  std::optional<Identity> marker_info_;
  // The standard subfolders that were missing beforehand. Those that already existed are not
  // listed, so undoing leaves them even when they are empty.
  std::vector<std::string> created_paths_;
  // True only if our own mkdir made the folder. It decides whether undoing may remove the whole
  // folder or just what was added to it.
  bool owns_directory_ = false;
  bool released_ = false;
};

Storage::Storage(LayoutFunc layout, std::string data_root)
    : layout_(std::move(layout)), data_root_(std::move(data_root)) {}

base::Result<std::unique_ptr<instances::DirectoryAllocation>> Storage::Allocate(
    const std::string& directory, const std::string& instance_id) {
  // Checked before the lock is taken, so a refused folder neither waits nor has anything to undo.
  KST_TRY(CheckInstanceFolder(directory, data_root_));
  lock_.acquire();
  auto allocation = std::make_unique<Allocation>(this);
  // Undone at once rather than by the destructor alone; the result is dropped so that the caller
  // sees why the preparation failed.
  if (base::Status prepared = allocation->Prepare(directory, instance_id);
      !prepared) {
    (void)allocation->Rollback();
    return base::Fail(prepared.error());
  }
  return std::unique_ptr<instances::DirectoryAllocation>(std::move(allocation));
}

// Each step records what it did before the next one can fail, since Rollback works from these
// fields. If even the first line fails, no field is set and undoing finds nothing to do.
base::Status Allocation::Prepare(const std::string& directory,
                                 const std::string& instance_id) {
  KST_ASSIGN(directory_, base::AbsolutePath(directory));
  auto denied = [](base::Error cause) {
    return errs::New(errs::kFilePermissionDenied,
                     "Failed to create the instance directory",
                     std::move(cause));
  };
  if (base::Status parents =
          securefs::MakeDirs(ParentOf(directory_), kFolderMode);
      !parents) {
    return base::Fail(denied(parents.error()));
  }
  // The outcome of mkdir itself tells a new folder from an adopted one. Looking first and creating
  // afterwards would leave a gap in which another process could make the folder and have it taken
  // for ours.
  if (::mkdir(directory_.c_str(), kFolderMode) == 0) {
    owns_directory_ = true;
    ::chmod(directory_.c_str(), kFolderMode);  // past the umask
  } else if (errno != EEXIST) {
    return base::Fail(denied(SystemError("mkdir", directory_, errno)));
  }
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(directory_));
  if (!info) return base::Fail(SystemError("lstat", directory_, ENOENT));
  // mkdir also reports EEXIST for a link, so an entry that was there already has to be looked at.
  // Examine sees the link and not its target.
  if (S_ISLNK(info->st_mode)) {
    return base::Fail("instance directory is a symlink");
  }
  directory_info_ = IdentityOf(*info);
  // The marker comes before the layout, so a folder that belongs to another instance is refused
  // before anything is added to it.
  KST_TRY(WriteMarker(instance_id));
  KST_ASSIGN(Dir folder, Dir::Open(directory_));
  // This has to run before the layout function, after which the subfolders could no longer be told
  // from older ones. A name listed here but not created after all does no harm, as RemoveIfEmpty
  // accepts a missing folder.
  for (const char* name : {"Mods", "ModsDisabled", "Logs"}) {
    KST_ASSIGN(std::optional<struct stat> existing, folder.Examine(name));
    if (!existing) created_paths_.push_back(directory_ + "/" + name);
  }
  KST_TRY(storage_->layout_(directory_));
  return HardenLogs(directory_ + "/Logs");
}

base::Status Allocation::WriteMarker(const std::string& instance_id) {
  KST_ASSIGN(Dir folder, Dir::Open(directory_));
  KST_ASSIGN(struct stat opened, folder.Info());
  // The folder may have been replaced between the look in Prepare and this opening; the marker
  // must go into the one that was examined.
  if (IdentityOf(opened) != *directory_info_) {
    return base::Fail("instance directory is a symlink");
  }
  base::Result<confinedfs::Fd> marker =
      folder.CreateExclusive(kMarkerName, securefs::kFileMode);
  // Exclusive creation makes the marker a claim: of two instances that want the same folder, the
  // second gets EEXIST and is told of the conflict.
  if (!marker) {
    if (confinedfs::ErrnoOf(marker.error()) == EEXIST) {
      return base::Fail(
          errs::New(errs::kInstanceDirectoryConflict,
                    "The directory is already used by another instance"));
    }
    return base::Fail(marker.error());
  }
  // Set only once the marker is ours. After a conflict it stays empty, and the undo leaves the
  // other instance's marker in place.
  marker_path_ = directory_ + "/" + std::string(kMarkerName);
  struct stat info;
  if (::fstat(marker->Get(), &info) != 0) {
    return base::Fail(SystemError("fstat", marker_path_, errno));
  }
  // Recorded before the content is written, so that a marker left incomplete by a failed write can
  // still be recognised and removed.
  marker_info_ = IdentityOf(info);
  KST_TRY(securefs::WriteAll(marker->Get(), instance_id, marker_path_));
  // Closing can bring up a delayed write error, so its result decides the outcome.
  return marker->Close(marker_path_);
}

base::Status Allocation::Undo() {
  if (!owns_directory_) return UndoAdopted();
  // Without a marker there is no proof that content is ours, so the folder goes only if it is
  // empty.
  if (marker_path_.empty()) return RemoveIfEmpty(directory_);
  return UndoCreated();
}

// The folder is moved into a fresh folder of its own before it is removed,
// so nothing that took its place meanwhile is touched.
base::Status Allocation::UndoCreated() {
  KST_ASSIGN(std::optional<Identity> folder, CurrentIdentity(directory_));
  // A folder that is gone or has been replaced is not ours to remove, and that counts as a
  // finished rollback. The marker must pass the same test.
  if (!folder || !directory_info_ || *folder != *directory_info_) {
    return base::Ok();
  }
  KST_ASSIGN(std::optional<Identity> marker, CurrentIdentity(marker_path_));
  if (!marker || !marker_info_ || *marker != *marker_info_) return base::Ok();

  std::string parent = ParentOf(directory_);
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string holder;
  for (int attempt = 0;; ++attempt) {
    holder = parent + "/.kestrune-rollback-" + std::to_string(random());
    if (::mkdir(holder.c_str(), securefs::kDirMode) == 0) break;
    // Only a name already taken is worth another try, up to 101 in all; other errors end the
    // search at once.
    if (errno != EEXIST || attempt == 100) {
      return base::Fail(SystemError("mkdir", holder, errno));
    }
  }
  std::string moved = holder + "/instance";
  if (::renameat2(AT_FDCWD, directory_.c_str(), AT_FDCWD, moved.c_str(),
                  RENAME_NOREPLACE) != 0) {
    // The error is built before the holder is removed, because that rmdir may overwrite errno.
    base::Error failed = SystemError("rename", directory_, errno);
    (void)RemoveIfEmpty(holder);
    return base::Fail(failed);
  }
  KST_ASSIGN(Dir parent_dir, Dir::Open(parent));
  return parent_dir.RemoveAll(BaseOf(holder));
}

base::Status Allocation::UndoAdopted() {
  base::Error first;
  // Undone in reverse order of recording. An error does not stop the loop; the first one is kept
  // for the caller and the rest is still cleaned up. A subfolder that has gained content meanwhile
  // stays.
  for (auto it = created_paths_.rbegin(); it != created_paths_.rend(); ++it) {
    base::Status removed = RemoveIfEmpty(*it);
    if (!removed && !first) first = removed.error();
  }
  if (!marker_path_.empty()) {
    base::Result<std::optional<Identity>> marker =
        CurrentIdentity(marker_path_);
    // The marker is removed only if it is still the file we created. The test of `first` stands
    // last in the chain, so the unlink runs even when an earlier error is already recorded.
    if (!marker) {
      if (!first) first = marker.error();
    } else if (*marker && marker_info_ && **marker == *marker_info_ &&
               ::unlink(marker_path_.c_str()) != 0 && errno != ENOENT &&
               !first) {
      first = SystemError("remove", marker_path_, errno);
    }
  }
  if (first) return base::Fail(first);
  return base::Ok();
}

namespace {

base::Status Restrict(int fd, const struct stat& info, mode_t mode,
                      const std::string& path) {
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
  // becomes 0644. Skipping an equal mode also spares the fchmod, which fails for a file of another
  // owner.
  if ((info.st_mode & 07777) == mode) return base::Ok();
  if (::fchmod(fd, mode) != 0) {
    return base::Fail(SystemError("chmod", path, errno));
  }
  return base::Ok();
}

base::Error SymlinkInLogs() {
  return base::Error("log path contains a symlink");
}
base::Error SpecialInLogs() {
  return base::Error("log path contains a non-regular file");
}

// Restricts the folder first, then its content, and calls itself for subfolders. It stops at the
// first failure; entries handled before that keep their new modes.
base::Status HardenFolder(const Dir& folder) {
  KST_ASSIGN(struct stat self, folder.Info());
  KST_TRY(
      Restrict(folder.Descriptor(), self, securefs::kDirMode, folder.Path()));
  KST_ASSIGN(std::vector<confinedfs::Entry> entries, folder.List());
  for (const confinedfs::Entry& entry : entries) {
    mode_t type = entry.info.st_mode & S_IFMT;
    if (type == S_IFLNK) return base::Fail(SymlinkInLogs());
    if (type == S_IFDIR) {
      base::Result<Dir> sub = folder.OpenDir(entry.name);
      if (!sub) {
        int err = confinedfs::ErrnoOf(sub.error());
        // The listing showed a folder, so these codes mean that the entry was replaced since, by a
        // link or something else that is not a folder.
        if (err == ELOOP || err == ENOTDIR) return base::Fail(SymlinkInLogs());
        return base::Fail(sub.error());
      }
      KST_TRY(HardenFolder(*sub));
    } else if (type == S_IFREG) {
      // A mode is only ever changed through a handle of the file itself;
      // a log that already has its mode needs none.
      if ((entry.info.st_mode & 07777) == securefs::kFileMode) continue;
      base::Result<confinedfs::OpenedFile> file = folder.OpenRead(entry.name);
      if (!file) {
        if (confinedfs::ErrnoOf(file.error()) == ELOOP) {
          return base::Fail(SymlinkInLogs());
        }
        return base::Fail(file.error());
      }
      // The entry may also have changed between the listing and the opening, so type and mode are
      // taken from the opened file.
      if (!S_ISREG(file->info.st_mode)) return base::Fail(SpecialInLogs());
      KST_TRY(Restrict(file->fd.Get(), file->info, securefs::kFileMode,
                       folder.Describe(entry.name)));
    } else {
      return base::Fail(SpecialInLogs());
    }
  }
  return base::Ok();
}

// The instance folder, opened without following a link; a failure is told
// as its lstat tells it.
base::Result<Dir> OpenInstanceRoot(const std::string& root) {
  base::Result<Dir> opened = Dir::Open(root);
  if (opened) return opened;
  // Reached only after a failed open, to find a clearer message: missing, not a folder, or else
  // the original error.
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(root));
  if (!info) return base::Fail(SystemError("lstat", root, ENOENT));
  if (!S_ISDIR(info->st_mode)) {
    return base::Fail("instance root is not a regular directory");
  }
  return base::Fail(opened.error());
}

// `name` in `root` could not be opened as a folder: a regular file is
// restricted like a log, a link or special file refused.
base::Status HardenLogsEntry(const Dir& root, const std::string& name,
                             const std::string& logs, base::Error not_opened) {
  KST_ASSIGN(std::optional<struct stat> info, root.Examine(name));
  if (!info) return base::Fail(SystemError("lstat", logs, ENOENT));
  if (S_ISLNK(info->st_mode)) return base::Fail(SymlinkInLogs());
  if (S_ISREG(info->st_mode)) {
    KST_ASSIGN(confinedfs::OpenedFile file, root.OpenRead(name));
    return Restrict(file.fd.Get(), file.info, securefs::kFileMode, logs);
  }
  // A real folder that could not be opened, for instance for lack of permission, keeps the error
  // of that attempt.
  if (!S_ISDIR(info->st_mode)) return base::Fail(SpecialInLogs());
  return base::Fail(std::move(not_opened));
}

}  // namespace

// The instance folder is opened once; the log folder is looked for first
// and only made when missing, as it is there on every start but the first.
base::Status HardenLogs(const std::string& logs) {
  KST_ASSIGN(Dir root, OpenInstanceRoot(ParentOf(logs)));
  const std::string name = BaseOf(logs);
  base::Result<Dir> folder = root.OpenDir(name);
  if (!folder && confinedfs::ErrnoOf(folder.error()) == ENOENT) {
    // Made relative to the open instance folder, so the path to it is not resolved a second time.
    // EEXIST means that someone else was faster; the opening below then judges what is there.
    if (::mkdirat(root.Descriptor(), name.c_str(), securefs::kDirMode) != 0 &&
        errno != EEXIST) {
      return base::Fail(SystemError("mkdir", logs, errno));
    }
    folder = root.OpenDir(name);
  }
  if (!folder) return HardenLogsEntry(root, name, logs, folder.error());
  return HardenFolder(*folder);
}

// Creates a new log file for writing. O_EXCL makes the call fail if anything has that name
// already, a link included, so an older log is not overwritten or appended to. O_CLOEXEC keeps the
// descriptor from passing to a started program by itself.
base::Result<confinedfs::Fd> LaunchLogs::Open(const std::string& path) const {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             securefs::kFileMode);
  if (fd < 0) return base::Fail(SystemError("open", path, errno));
  // Wrapped before the next call that can fail, so that the early return does not leak the
  // descriptor.
  confinedfs::Fd file(fd);
  // The mode given to open is reduced by the umask; fchmod sets it exactly.
  if (::fchmod(fd, securefs::kFileMode) != 0) {
    return base::Fail(SystemError("chmod", path, errno));
  }
  return file;
}

}  // namespace kestrune::platform::instancedirectory
