/*
 * File operations that stay below an open folder: relative paths are resolved from its descriptor,
 * and links on the way are refused. OpenBelow does the resolving, by openat2 or by a walk over the
 * components, and Parent uses it to reach the folder of a last name for calls such as mkdirat,
 * renameat2 and unlinkat. Removal, atomic replacement and tree copy are built on these. Failures
 * carry their errno in a SystemFailure, which callers read back with ErrnoOf to choose between
 * outcomes.
 */
#include "internal/platform/confinedfs/confinedfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

#include "base/fserror.hpp"
#include "internal/platform/confinedfs/testing_hooks.hpp"

namespace kestrune::platform::confinedfs {

bool SystemFailure::Is(const base::Error& target) const {
  // ENOENT alone counts as "does not exist"; ENOTDIR or EACCES on the way to a file does not
  // match.
  return code == ENOENT && target.SameAs(base::kErrNotExist);
}

base::Error SystemError(std::string_view op, std::string_view path, int code) {
  return SystemFailure{fmt::format("{} {}: {}", op, path, std::strerror(code)),
                       code};
}

int ErrnoOf(const base::Error& err) {
  const SystemFailure* failure = base::As<SystemFailure>(err);
  // 0 means the error holds no system failure, for example a cancelled context or a policy error;
  // it is not a sign of success.
  return failure == nullptr ? 0 : failure->code;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

base::Status Fd::Close(std::string_view path) {
  int fd = Release();
  // On Linux the descriptor is gone even when close reports EINTR. A second close could hit a
  // number that another thread has just been given, so EINTR counts as closed. An Fd that holds
  // nothing returns Ok.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    return base::Fail(SystemError("close", path, errno));
  }
  return base::Ok();
}

Identity IdentityOf(const struct stat& info) {
  // Device and inode together name a file whatever its path, which lets a file listed earlier be
  // compared with the one actually opened.
  return Identity{info.st_dev, info.st_ino};
}

base::Result<std::optional<struct stat>> Examine(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) return info;
  // Missing is an answer, not an error: callers get nullopt and have to check the optional as well
  // as the Result.
  if (errno == ENOENT) return std::nullopt;
  return base::Fail(SystemError("lstat", path, errno));
}

namespace {

std::atomic<bool> force_component_walk{false};
// Set for the whole process at the first ENOSYS, so later opens go straight to the component walk.
std::atomic<bool> openat2_missing{false};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool IsSelf(std::string_view rel) { return rel.empty() || rel == "."; }

// The components of a relative path; nullopt when one would leave the
// folder or is not a plain name.
std::optional<std::vector<std::string_view>> Components(std::string_view rel) {
  std::vector<std::string_view> parts;
  // Accepted: "a" and "a/b". Refused: "", "/a", "a//b", "a/", "./a" and "a/../b", the last even
  // though it would end up inside the folder.
  if (rel.empty() || rel.front() == '/') return std::nullopt;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    // For the last component `slash` is npos, so the count is huge and substr cuts it at the end
    // of the string.
    std::string_view part = rel.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

base::Error Escapes(std::string_view path) {
  // EXDEV is also what openat2 reports when RESOLVE_BENEATH stops a path, so callers see one code
  // for an escape, whichever check caught it.
  return SystemFailure{
      fmt::format("open {}: path escapes the confined folder", path), EXDEV};
}

int OpenAt2(int dir, const std::string& rel, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 rejects a non-zero mode with EINVAL when nothing is to be created, where openat would
  // ignore it.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  // The kernel enforces the confinement during the lookup itself: no step above `dir`, and no link
  // in any component, not just the last.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof(how));
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

// openat for each component, none of them followed when it is a link.
int OpenByComponents(int dir, const std::vector<std::string_view>& parts,
                     int flags, mode_t mode) {
  Fd owned;
  int current = dir;
  // Walks all but the last component, so "a/b/c" opens a, then b, and leaves c to the caller's
  // flags. With a single component the loop does not run.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name(parts[i]);
    // O_PATH needs no read permission on the folder itself, so a folder that can be searched but
    // not listed can still be passed through.
    int next = ::openat(current, name.c_str(),
                        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    // The assignment closes the previous folder, which is possible only now that the next one has
    // been opened from it. The first `dir` belongs to the caller and is never closed here.
    owned = Fd(next);
    current = next;
  }
  std::string last(parts.back());
  return ::openat(current, last.c_str(), flags, mode);
}

}  // namespace

namespace testkit {
// Applies to the whole process until switched off again; a test that turns it on has to undo it.
void ForceComponentWalk(bool on) { force_component_walk = on; }
}  // namespace testkit

std::string Dir::Describe(std::string_view rel) const {
  if (IsSelf(rel)) return path_;
  // Avoids a double slash for the root folder: "/" and "a" give "/a", "/srv" and "a" give
  // "/srv/a".
  if (path_.empty() || path_.back() == '/') return path_ + std::string(rel);
  return path_ + "/" + std::string(rel);
}

base::Result<Fd> Dir::OpenBelow(std::string_view rel, int flags,
                                mode_t mode) const {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (IsSelf(rel)) {
    // Opening "." gives a fresh open file description with its own read position, unlike a dup.
    // "." can't be a link, so O_NOFOLLOW is dropped.
    int fd = ::openat(fd_.Get(), ".", flags & ~O_NOFOLLOW, mode);
    if (fd < 0) return base::Fail(SystemError("open", path_, errno));
    return Fd(fd);
  }
  std::optional<std::vector<std::string_view>> parts = Components(rel);
  // Checked before either way of opening, so both refuse the same paths; the walk depends on it,
  // since openat itself would follow "..".
  if (!parts) return base::Fail(Escapes(Describe(rel)));
  if (!force_component_walk && !openat2_missing) {
    int fd = OpenAt2(fd_.Get(), std::string(rel), flags, mode);
    if (fd >= 0) return Fd(fd);
    // ENOSYS means the kernel lacks the call, so that is remembered. EPERM can come from a system
    // call filter or from the file itself; it leads to the walk for this call without being
    // remembered.
    if (errno == ENOSYS) openat2_missing = true;
    if (errno != ENOSYS && errno != EPERM) {
      return base::Fail(SystemError("open", Describe(rel), errno));
    }
  }
  int fd = OpenByComponents(fd_.Get(), *parts, flags, mode);
  if (fd < 0) return base::Fail(SystemError("open", Describe(rel), errno));
  return Fd(fd);
}

base::Result<Dir::Below> Dir::Parent(std::string_view rel) const {
  // The folder itself ("" or ".") is refused here, because it has no name inside a parent. Callers
  // that accept it test IsSelf first.
  std::optional<std::vector<std::string_view>> parts = Components(rel);
  if (!parts) return base::Fail(Escapes(Describe(rel)));
  Below below;
  below.name = std::string(parts->back());
  if (parts->size() == 1) {
    // A plain name is looked up in this folder, through its own handle.
    below.fd = fd_.Get();
    return below;
  }
  // For "a/b/c" the size is 5 and the last part 1, so cut is 4 and the parent is the first 3
  // characters, "a/b".
  size_t cut = rel.size() - parts->back().size();
  KST_ASSIGN(below.opened, OpenBelow(rel.substr(0, cut - 1), kDirFlags, 0));
  // `opened` owns the descriptor and `fd` merely repeats its number, so both have to travel
  // together in the Below.
  below.fd = below.opened.Get();
  return below;
}

base::Result<Dir> Dir::Open(const std::string& path) {
  // O_NOFOLLOW covers the final component alone: links earlier in this path are followed. The
  // confinement starts at the folder opened here.
  int fd = ::open(path.c_str(), kDirFlags | O_NOFOLLOW);
  if (fd < 0) return base::Fail(SystemError("open", path, errno));
  return Dir(Fd(fd), path);
}

base::Result<struct stat> Dir::Info() const {
  struct stat info;
  if (::fstat(fd_.Get(), &info) != 0) {
    return base::Fail(SystemError("fstat", path_, errno));
  }
  return info;
}

base::Result<Dir> Dir::OpenDir(std::string_view rel) const {
  KST_ASSIGN(Fd fd, OpenBelow(rel, kDirFlags, 0));
  return Dir(std::move(fd), Describe(rel));
}

base::Result<OpenedFile> Dir::OpenRead(std::string_view rel) const {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The info comes from the open
  // descriptor, so callers can check that they got a regular file without looking the name up
  // again.
  KST_ASSIGN(Fd fd, OpenBelow(rel, O_RDONLY | O_NONBLOCK, 0));
  OpenedFile file{std::move(fd), {}};
  if (::fstat(file.fd.Get(), &file.info) != 0) {
    return base::Fail(SystemError("fstat", Describe(rel), errno));
  }
  return file;
}

base::Result<std::optional<struct stat>> Dir::Examine(
    std::string_view rel) const {
  struct stat info;
  if (IsSelf(rel)) return Info();
  // A missing last name gives nullopt below, but a missing folder on the way fails here and comes
  // back as an ENOENT error.
  KST_ASSIGN(Below parent, Parent(rel));
  if (::fstatat(parent.fd, parent.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
      0) {
    return info;
  }
  if (errno == ENOENT) return std::nullopt;
  return base::Fail(SystemError("lstat", Describe(rel), errno));
}

namespace {

// The names in an open folder, without "." and "..", read from its start
// through the descriptor itself (no second opening of the folder); the
// caller keeps other readers of the descriptor's position off meanwhile.
base::Result<std::vector<std::string>> ReadNames(int dir,
                                                 std::string_view path) {
  // The position belongs to the open description and stays at the end after a read, so a second
  // listing would come back empty without this rewind.
  if (::lseek(dir, 0, SEEK_SET) != 0) {
    return base::Fail(SystemError("read", path, errno));
  }
  std::vector<std::string> names;
  // Aligned because the kernel's records are read in place through a dirent64 pointer.
  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(dir, buffer, sizeof(buffer));
    if (n < 0) return base::Fail(SystemError("read", path, errno));
    if (n == 0) return names;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records vary in length with their names, so the step is d_reclen and not the size of the
      // struct.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
}

}  // namespace

base::Result<std::vector<Entry>> Dir::List() const {
  // The lock guards the descriptor's read position, which concurrent listings share. The fstatat
  // calls below don't use that position, so it is released before them.
  std::unique_lock lock(*reading_);
  KST_ASSIGN(std::vector<std::string> names, ReadNames(fd_.Get(), path_));
  lock.unlock();
  // The kernel returns names in no particular order; sorting makes listings, and the tree copies
  // built on them, repeatable.
  std::sort(names.begin(), names.end());
  std::vector<Entry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) {
    Entry entry{std::move(name), {}};
    if (::fstatat(fd_.Get(), entry.name.c_str(), &entry.info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed between the reading and this call fails the whole listing with ENOENT
      // instead of being left out.
      return base::Fail(SystemError("lstat", Describe(entry.name), errno));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

base::Status Dir::MakeDir(std::string_view rel, mode_t mode) const {
  KST_ASSIGN(Below parent, Parent(rel));
  const char* name = parent.name.c_str();
  if (::mkdirat(parent.fd, name, mode) == 0) {
    // mkdir applies the umask; the mode is set again through a handle, so
    // a link swapped in meanwhile is never followed.
    int fd = ::openat(parent.fd, name, kDirFlags | O_NOFOLLOW);
    if (fd < 0) return base::Fail(SystemError("open", Describe(rel), errno));
    Fd dir(fd);
    if (::fchmod(fd, mode) != 0) {
      return base::Fail(SystemError("chmod", Describe(rel), errno));
    }
    return base::Ok();
  }
  if (errno != EEXIST) {
    return base::Fail(SystemError("mkdir", Describe(rel), errno));
  }
  struct stat info;
  if (::fstatat(parent.fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::Fail(SystemError("lstat", Describe(rel), errno));
  }
  // An existing folder is a success and keeps its own mode; `mode` applies to a folder created
  // here.
  if (S_ISDIR(info.st_mode)) return base::Ok();
  // ELOOP for a link and ENOTDIR for anything else in the way. The tree copier relies on these two
  // codes to recognise a destination that is not a folder.
  return base::Fail(SystemError("mkdir", Describe(rel),
                                S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR));
}

base::Result<Fd> Dir::CreateExclusive(std::string_view rel, mode_t mode) const {
  // O_EXCL fails with EEXIST when the name is taken, even by a dangling link, so an existing file
  // is never opened. The fchmod then undoes what the umask took away.
  KST_ASSIGN(Fd fd, OpenBelow(rel, O_WRONLY | O_CREAT | O_EXCL, mode));
  if (::fchmod(fd.Get(), mode) != 0) {
    return base::Fail(SystemError("chmod", Describe(rel), errno));
  }
  return fd;
}

base::Status Dir::Rename(std::string_view from, std::string_view to,
                         bool no_replace) const {
  KST_ASSIGN(Below source, Parent(from));
  KST_ASSIGN(Below target, Parent(to));
  if (::renameat2(source.fd, source.name.c_str(), target.fd,
                  target.name.c_str(),
                  no_replace ? RENAME_NOREPLACE : 0) != 0) {
    return base::Fail(SystemError("rename", Describe(from), errno));
  }
  return base::Ok();
}

base::Status Dir::Remove(std::string_view rel) const {
  KST_ASSIGN(Below parent, Parent(rel));
  if (::unlinkat(parent.fd, parent.name.c_str(), 0) == 0) {
    return base::Ok();
  }
  // Linux answers EISDIR for a folder, which is then removed as one. That works only when it is
  // empty; otherwise the ENOTEMPTY is reported below.
  if (errno == EISDIR && ::unlinkat(parent.fd, parent.name.c_str(),
                                    AT_REMOVEDIR) == 0) {
    return base::Ok();
  }
  if (errno == ENOENT) return base::Ok();
  return base::Fail(SystemError("remove", Describe(rel), errno));
}

namespace {

constexpr mode_t kOwnerAll = S_IRWXU;

// Opens a folder that is to be emptied, giving it owner rwx first when it
// lacks them (as the owner may; O_PATH needs no permission on the folder).
int OpenForRemoval(int parent, const char* name) {
  int fd = ::openat(parent, name, kDirFlags | O_NOFOLLOW);
  // EACCES is the one failure that added permissions can cure; a missing name, a link or a plain
  // file is reported as it is.
  if (fd >= 0 || errno != EACCES) return fd;
  int path_fd =
      ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (path_fd < 0) return -1;
  Fd holder(path_fd);
  struct stat info;
  if (::fstat(path_fd, &info) != 0) return -1;
  // fchmod does not accept an O_PATH descriptor. The /proc path leads to the very folder held
  // open, so a name swapped meanwhile can't redirect the chmod.
  std::string proc = fmt::format("/proc/self/fd/{}", path_fd);
  if (::chmod(proc.c_str(), (info.st_mode & 07777) | kOwnerAll) != 0) {
    // Reports the original lack of access rather than the reason why the chmod failed.
    errno = EACCES;
    return -1;
  }
  return ::openat(parent, name, kDirFlags | O_NOFOLLOW);
}

// Declared ahead because it and RemoveEntry call each other, once per folder level.
base::Status RemoveFolderContents(int dir, const std::string& path);

// Removes one entry of `parent`: a file or link at once, a folder after its
// contents.
base::Status RemoveEntry(int parent, const std::string& name,
                         const std::string& path) {
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) {
    return base::Ok();
  }
  // These two codes are how unlink refuses a folder: EISDIR on Linux, EPERM by POSIX. If EPERM was
  // about a file after all, the opening with O_DIRECTORY fails and that is reported.
  if (errno != EISDIR && errno != EPERM) {
    return base::Fail(SystemError("remove", path, errno));
  }
  int fd = OpenForRemoval(parent, name.c_str());
  if (fd < 0) {
    if (errno == ENOENT) return base::Ok();
    return base::Fail(SystemError("open", path, errno));
  }
  Fd dir(fd);
  struct stat info;
  // A folder with mode 0500 opens and lists without trouble, but its entries can't be unlinked;
  // 0500 | 0700 gives 0700. The result of the fchmod is not checked, since a removal that still
  // fails reports its own error.
  if (::fstat(fd, &info) == 0 && (info.st_mode & kOwnerAll) != kOwnerAll) {
    ::fchmod(fd, (info.st_mode & 07777) | kOwnerAll);
  }
  KST_TRY(RemoveFolderContents(fd, path));
  dir = Fd();
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
    return base::Ok();
  }
  return base::Fail(SystemError("remove", path, errno));
}

base::Status RemoveFolderContents(int dir, const std::string& path) {
  // All names are collected first, so deleting entries does not disturb the reading. It also keeps
  // ReadNames' 32 KiB stack buffer out of the recursion.
  KST_ASSIGN(std::vector<std::string> names, ReadNames(dir, path));
  for (const std::string& name : names) {
    // The first failure ends the work; entries removed until then stay removed.
    KST_TRY(RemoveEntry(dir, name, path + "/" + name));
  }
  return base::Ok();
}

}  // namespace

base::Status Dir::RemoveAll(std::string_view rel) const {
  if (IsSelf(rel)) {
    // For the folder itself just the contents go and the folder stays. The lock is held
    // throughout, because the names are read through the shared descriptor that List uses too.
    std::scoped_lock lock(*reading_);
    return RemoveFolderContents(fd_.Get(), path_);
  }
  KST_ASSIGN(Below parent, Parent(rel));
  return RemoveEntry(parent.fd, parent.name, Describe(rel));
}

namespace {

uint64_t RandomNumber() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine();
}

}  // namespace

base::Result<AtomicReplacement> AtomicReplacement::Begin(const Dir& dir,
                                                         std::string name,
                                                         mode_t mode) {
  AtomicReplacement out;
  // A duplicate of its own lets the replacement outlive the Dir it was begun from.
  int dup = ::fcntl(dir.Descriptor(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return base::Fail(SystemError("dup", dir.Path(), errno));
  Fd dir_fd(dup);
  for (int attempt = 0;; ++attempt) {
    std::string temp = fmt::format(".kestrune-atomic-{}", RandomNumber());
    base::Result<Fd> fd = dir.CreateExclusive(temp, mode);
    if (fd) {
      out.fd_ = std::move(*fd);
      // From here on the destructor deletes the file. Until one exists, temp_ is empty and there
      // is nothing to clean up.
      out.temp_ = std::move(temp);
      break;
    }
    // Only a taken name is tried again, and attempts 0 to 100 make 101 tries before the EEXIST is
    // returned.
    if (ErrnoOf(fd.error()) != EEXIST || attempt == 100) {
      return base::Fail(fd.error());
    }
  }
  out.dir_ = std::move(dir_fd);
  out.dir_path_ = dir.Path();
  out.name_ = std::move(name);
  return out;
}

AtomicReplacement::AtomicReplacement(AtomicReplacement&& other) noexcept
    : dir_(std::move(other.dir_)),
      dir_path_(std::move(other.dir_path_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)) {}

AtomicReplacement::~AtomicReplacement() {
  // A name still set means that Commit did not get as far as the rename, so the temporary file is
  // discarded.
  if (!temp_.empty()) ::unlinkat(dir_.Get(), temp_.c_str(), 0);
}

base::Status AtomicReplacement::Write(std::string_view data) {
  while (!data.empty()) {
    // write may take part of the data, so the rest is offered again. Repeated calls append,
    // because the descriptor keeps its position.
    ssize_t n = ::write(fd_.Get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(SystemError("write", dir_path_ + "/" + temp_, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Status AtomicReplacement::Commit() {
  std::string temp_path = dir_path_ + "/" + temp_;
  // The data must be on disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  if (::fsync(fd_.Get()) != 0) {
    return base::Fail(SystemError("fsync", temp_path, errno));
  }
  KST_TRY(fd_.Close(temp_path));
  if (::renameat(dir_.Get(), temp_.c_str(), dir_.Get(), name_.c_str()) != 0) {
    return base::Fail(SystemError("rename", temp_path, errno));
  }
  // The temporary name no longer exists, so the destructor must not unlink it. An error from the
  // flush below therefore comes with the new content already in place.
  temp_.clear();
  // EINVAL is how some file systems say that they can't sync a folder; it does not count as a
  // failure.
  if (::fsync(dir_.Get()) != 0 && errno != EINVAL) {
    return base::Fail(SystemError("fsync", dir_path_, errno));
  }
  return base::Ok();
}

base::Result<std::string> ReadAtMost(int fd, size_t limit,
                                     std::string_view label) {
  // The whole limit is allocated up front. A result of exactly `limit` bytes does not show whether
  // the file goes on.
  std::string data(limit, '\0');
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(SystemError("read", label, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  return data;
}

namespace {

base::Status CopyByReadWrite(const base::Context& ctx, int in, int out,
                             std::string_view label, const StepFunc& on_step) {
  std::vector<char> buffer(kCopyStep);
  for (;;) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(SystemError("read", label, errno));
    }
    if (n == 0) return base::Ok();
    std::string_view data(buffer.data(), static_cast<size_t>(n));
    while (!data.empty()) {
      ssize_t w = ::write(out, data.data(), data.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return base::Fail(SystemError("write", label, errno));
      }
      data.remove_prefix(static_cast<size_t>(w));
    }
    // Called after the entire chunk is written, so the reported bytes have reached the output. An
    // error from it stops the copy.
    if (on_step) KST_TRY(on_step(n));
  }
}

}  // namespace

base::Status CopyBytes(const base::Context& ctx, int in, int out,
                       std::string_view label, const StepFunc& on_step) {
  for (;;) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    // Null offsets make the kernel use and advance both descriptors' own positions. Should a later
    // round need the fallback, it therefore continues where this one stopped.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                  static_cast<size_t>(kCopyStep), 0);
    if (n == 0) return base::Ok();
    if (n > 0) {
      if (on_step) KST_TRY(on_step(n));
      continue;
    }
    if (errno == EINTR) continue;
    // Codes by which the kernel or file system declines this kind of copy, such as EXDEV between
    // file systems. Plain reads and writes are tried instead; a descriptor that is really bad
    // fails there again.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP || errno == EBADF) {
      return CopyByReadWrite(ctx, in, out, label, on_step);
    }
    return base::Fail(SystemError("copy", label, errno));
  }
}

namespace {

bool SameContentStamp(const struct stat& a, const struct stat& b) {
  // Size and modification time, to the nanosecond, stand in for the content: a rewrite that
  // restores both would pass as unchanged.
  return IdentityOf(a) == IdentityOf(b) && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

class TreeCopier {
 public:
  TreeCopier(const base::Context& ctx, const TreeCopy& policy,
             Identity destination)
      : ctx_(ctx), policy_(policy), destination_(destination) {}

  base::Status Folder(const Dir& from, const Dir& to, const std::string& rel) {
    KST_ASSIGN(std::vector<Entry> entries, from.List());
    for (const Entry& entry : entries) {
      if (base::Error err = ctx_.Err()) return base::Fail(err);
      std::string child = rel.empty() ? entry.name : rel + "/" + entry.name;
      // Asked before the entry is opened or its type checked, so a policy can skip a link or
      // device that would otherwise fail the copy below.
      KST_ASSIGN(Disposition disposition, policy_.decide(child, entry));
      if (disposition == Disposition::kSkip) continue;
      if (S_ISDIR(entry.info.st_mode)) {
        KST_TRY(SubFolder(from, to, child, entry,
                          disposition == Disposition::kPassThrough));
      } else if (S_ISREG(entry.info.st_mode)) {
        KST_TRY(File(from, to, child, entry));
      } else {
        return base::Fail(
            fmt::format("not a regular file: {}", from.Describe(entry.name)));
      }
    }
    return base::Ok();
  }

 private:
  base::Status SubFolder(const Dir& from, const Dir& to, const std::string& rel,
                         const Entry& entry, bool pass_through) {
    KST_ASSIGN(Dir source, from.OpenDir(entry.name));
    KST_ASSIGN(struct stat opened, source.Info());
    // The entry was examined by name when listed and opened by name just now. Another identity
    // means that something was put in its place between the two.
    if (IdentityOf(opened) != IdentityOf(entry.info)) {
      return base::Fail(policy_.folder_changed);
    }
    // When the destination lies inside the source, as in copying a to a/b, the walk would meet its
    // own output and descend into it without end.
    if (IdentityOf(opened) == destination_) return base::Fail(policy_.overlap);
    // Writable until filled, so a read-only source folder still copies.
    base::Status made = to.MakeDir(entry.name, kOwnerAll);
    // MakeDir accepts an existing folder, so trees merge. Both a failed creation and a failed
    // opening end up in `target`, where the errno picks the error.
    base::Result<Dir> target =
        made ? to.OpenDir(entry.name)
             : base::Result<Dir>(base::Fail(made.error()));
    if (!target) {
      int err = ErrnoOf(target.error());
      if (err == ELOOP || err == ENOTDIR) {
        return base::Fail(policy_.destination_not_folder);
      }
      return base::Fail(target.error());
    }
    KST_TRY(Folder(source, *target, rel));
    // A passed-through folder exists for what lies below it; if nothing was copied into it, it is
    // removed again.
    if (pass_through) {
      KST_ASSIGN(std::vector<Entry> copied, target->List());
      if (copied.empty()) return to.Remove(entry.name);
    }
    // The mask drops set-id and sticky bits: a source folder with mode 2755 becomes 0755. It is
    // applied after filling, since a mode such as 0555 would block creating the entries.
    mode_t mode = pass_through ? 0755 : entry.info.st_mode & 0777;
    if (::fchmod(target->Descriptor(), mode) != 0) {
      return base::Fail(SystemError("chmod", target->Path(), errno));
    }
    return base::Ok();
  }

  base::Status File(const Dir& from, const Dir& to, const std::string& rel,
                    const Entry& entry) {
    if (policy_.copy_special) {
      // Returning true means that the policy has dealt with the file itself; the checks, the copy
      // and on_file below are then skipped.
      KST_ASSIGN(bool handled, policy_.copy_special(rel, entry, from, to));
      if (handled) return base::Ok();
    }
    KST_ASSIGN(OpenedFile source, from.OpenRead(entry.name));
    // The strict form also requires the size and time seen at listing; otherwise it is enough that
    // the same file was opened.
    bool same = policy_.check_unchanged_after
                    ? SameContentStamp(source.info, entry.info)
                    : IdentityOf(source.info) == IdentityOf(entry.info);
    if (!S_ISREG(source.info.st_mode) || !same) {
      return base::Fail(policy_.file_changed);
    }
    // Files never merge: one that already exists in the destination fails with EEXIST.
    KST_ASSIGN(Fd target,
               to.CreateExclusive(entry.name, source.info.st_mode & 0777));
    std::string label = from.Describe(entry.name);
    int64_t copied = 0;
    KST_TRY(CopyBytes(ctx_, source.fd.Get(), target.Get(), label,
                      [&](int64_t bytes) -> base::Status {
                        copied += bytes;
                        return policy_.on_step ? policy_.on_step(bytes)
                                               : base::Ok();
                      }));
    if (policy_.check_unchanged_after) {
      struct stat after;
      if (::fstat(source.fd.Get(), &after) != 0) {
        return base::Fail(SystemError("fstat", label, errno));
      }
      // Catches a file altered while it was read. If 100 bytes were listed and 90 copied, the
      // count fails even when the stamp matches.
      if (!SameContentStamp(after, entry.info) ||
          copied != entry.info.st_size) {
        return base::Fail(policy_.file_changed);
      }
    }
    // Closed explicitly because the destructor would drop a late write error. on_file therefore
    // hears just of files that were closed without one.
    KST_TRY(target.Close(to.Describe(entry.name)));
    if (policy_.on_file) KST_TRY(policy_.on_file(rel, entry, copied));
    return base::Ok();
  }

  const base::Context& ctx_;
  const TreeCopy& policy_;
  Identity destination_;
};

}  // namespace

base::Status CopyTree(const base::Context& ctx, const Dir& from, const Dir& to,
                      const TreeCopy& policy) {
  // The destination must already be open; its identity is taken once, for the overlap check at
  // each subfolder. A failed copy leaves what was already written in place.
  KST_ASSIGN(struct stat destination, to.Info());
  TreeCopier copier(ctx, policy, IdentityOf(destination));
  return copier.Folder(from, to, "");
}

}  // namespace kestrune::platform::confinedfs
