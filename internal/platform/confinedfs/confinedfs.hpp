// File access below an open folder that links cannot fool: every path is
// resolved relative to a folder handle, one component after another, and
// never through a symbolic link, "..", an absolute path or a magic link.
// Copies, extractions and removals of user data go through this layer.
//
// Resolution uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
// RESOLVE_NO_MAGICLINKS; where the kernel or a seccomp filter refuses that
// call (ENOSYS, EPERM) it walks the components with openat and O_NOFOLLOW.
// Handles are plain descriptors: a Dir may be used from several threads.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::confinedfs {

// A failed system call: "op path: reason", its errno kept. ENOENT also
// tests as base::kErrNotExist.
struct SystemFailure {
  std::string text;
  int code = 0;
  std::string Text() const { return text; }
  base::Error Unwrap() const { return {}; }
  bool Is(const base::Error& target) const;
};
base::Error SystemError(std::string_view op, std::string_view path, int code);
// The errno of the first SystemFailure in the chain, or 0.
int ErrnoOf(const base::Error& err);

// An owned descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  // Closes now and reports the failure (a written file's last chance to
  // report a write error); `path` names it in the failure.
  base::Status Close(std::string_view path);

 private:
  int fd_ = -1;
};

// The operating system's identity of a file: equal while it is the same
// file, different once it was replaced.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const struct stat& info);

// lstat of an absolute path: nullopt when nothing is there.
base::Result<std::optional<struct stat>> Examine(const std::string& path);

struct Entry {
  std::string name;
  struct stat info;  // without following links
};

// A file opened for reading, with what fstat said of the opened file.
struct OpenedFile {
  Fd fd;
  struct stat info;
};

// Relative paths below a Dir use "/" between components; "" and "." name the
// folder itself. Empty components, "." inside, ".." and absolute paths are
// refused with "path escapes the confined folder" (EXDEV); a link on the way
// fails with ELOOP (or ENOTDIR).
class Dir {
 public:
  // Opens a folder by path. Earlier components are resolved normally (they
  // are the caller's choice of place); the last must be a real folder, not
  // a link.
  static base::Result<Dir> Open(const std::string& path);

  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_.Get(); }
  base::Result<struct stat> Info() const;

  base::Result<Dir> OpenDir(std::string_view rel) const;
  // O_RDONLY | O_NOFOLLOW | O_NONBLOCK, so a FIFO never blocks the open;
  // the caller checks `info` (a regular file, the identity it listed).
  base::Result<OpenedFile> OpenRead(std::string_view rel) const;
  // lstat below the folder: nullopt when nothing is there.
  base::Result<std::optional<struct stat>> Examine(std::string_view rel) const;
  // This folder's entries sorted by the bytes of their names.
  base::Result<std::vector<Entry>> List() const;

  // Creates the folder `rel` (its parent must exist) with exactly `mode`;
  // an existing real folder is fine and keeps its mode; an existing link or
  // other entry fails.
  base::Status MakeDir(std::string_view rel, mode_t mode) const;
  // Creates a new file (it must not exist: EEXIST otherwise) for writing
  // with exactly `mode`, whatever the umask.
  base::Result<Fd> CreateExclusive(std::string_view rel, mode_t mode) const;
  // Renames within the folder; with `no_replace` an existing target fails
  // with EEXIST instead of being replaced.
  base::Status Rename(std::string_view from, std::string_view to,
                      bool no_replace) const;
  // Removes a file, link or empty folder; nothing there is no failure.
  base::Status Remove(std::string_view rel) const;
  // Removes `rel` with everything below it, never following a link (a link
  // goes as a link). Folders lacking owner rwx get it first, so read-only
  // content goes too. Nothing there is no failure.
  base::Status RemoveAll(std::string_view rel) const;

  // The path of `rel` for messages.
  std::string Describe(std::string_view rel) const;

 private:
  Dir(Fd fd, std::string path)
      : fd_(std::move(fd)),
        path_(std::move(path)),
        reading_(std::make_unique<std::mutex>()) {}
  base::Result<Fd> OpenBelow(std::string_view rel, int flags,
                             mode_t mode) const;
  // The folder holding the last component of `rel`, and that component:
  // this folder's own handle for a plain name, else one opened below it.
  struct Below {
    Fd opened;
    int fd = -1;
    std::string name;
  };
  base::Result<Below> Parent(std::string_view rel) const;

  Fd fd_;
  std::string path_;
  // Listings read through fd_ from its start, one at a time.
  std::unique_ptr<std::mutex> reading_;
};

// Writes a file beside its final name and renames it into place only when
// committed, so a reader sees the old or the new file, never a mixture. The
// temporary name is ".kestrune-atomic-<n>"; dropped uncommitted, it is
// removed.
class AtomicReplacement {
 public:
  static base::Result<AtomicReplacement> Begin(const Dir& dir, std::string name,
                                               mode_t mode);
  AtomicReplacement(AtomicReplacement&& other) noexcept;
  AtomicReplacement& operator=(AtomicReplacement&&) = delete;
  ~AtomicReplacement();

  int Descriptor() const { return fd_.Get(); }
  base::Status Write(std::string_view data);
  // Flushes the file, renames it over the final name and flushes the folder.
  base::Status Commit();

 private:
  AtomicReplacement() = default;
  Fd dir_;
  std::string dir_path_;
  std::string name_;
  std::string temp_;
  Fd fd_;
};

// Up to `limit` bytes from the descriptor's position (fewer at its end).
base::Result<std::string> ReadAtMost(int fd, size_t limit,
                                     std::string_view label);

inline constexpr int64_t kCopyStep = 32 * 1024;

// Called after each step with its size; a failure stops the copy.
using StepFunc = std::function<base::Status(int64_t bytes)>;

// Streams the rest of `in` into `out` in kCopyStep steps of
// copy_file_range (plain reads and writes where the kernel cannot),
// checking `ctx` before every step. `label` names the source in failures.
base::Status CopyBytes(const base::Context& ctx, int in, int out,
                       std::string_view label, const StepFunc& on_step = {});

// What a tree copy does with one entry; decided by the caller's policy.
// kPassThrough, for a folder: its contents are still visited, but the
// folder itself is not copied as such; it exists in the destination (0755)
// only when something below it was copied.
enum class Disposition { kCopy, kSkip, kPassThrough };

struct TreeCopy {
  // Called for every entry, folders before their contents, in name order;
  // `rel` is the path below the source root. A failure ends the copy.
  std::function<base::Result<Disposition>(std::string_view rel,
                                          const Entry& entry)>
      decide;
  // Called for each regular file before the byte copy; when it returns
  // true it has written the file itself (`entry.name` in `to_folder`).
  std::function<base::Result<bool>(std::string_view rel, const Entry& entry,
                                   const Dir& from_folder,
                                   const Dir& to_folder)>
      copy_special;
  // After each copied step of a file.
  StepFunc on_step;
  // After each regular file copied by bytes, with the bytes copied.
  std::function<base::Status(std::string_view rel, const Entry& entry,
                             int64_t bytes)>
      on_file;
  // Identity checks: texts of the failures when a folder or a file changed
  // between listing and opening, or a file while it was copied.
  std::string folder_changed = "folder changed while it was being copied";
  std::string file_changed = "file changed while it was being copied";
  // Also compare size and modification time (to the nanosecond) before
  // and after each file, and the bytes copied with the listed size.
  bool check_unchanged_after = false;
  // For a source folder that is the destination root itself.
  std::string overlap = "source and destination overlap";
  // For a folder of the destination that is a link or no folder.
  std::string destination_not_folder = "destination contains a symbolic link";
};

// Copies the folders and regular files below `from` into `to` (which must
// exist). Each folder is created u+rwx, filled, then given the source's
// permission bits, so read-only source folders still copy; each file is
// created exclusively with the source's permission bits. Links and special
// files never reach the copy: the policy must skip them or fail.
base::Status CopyTree(const base::Context& ctx, const Dir& from, const Dir& to,
                      const TreeCopy& policy);

}  // namespace kestrune::platform::confinedfs
