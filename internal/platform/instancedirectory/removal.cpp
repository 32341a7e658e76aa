/*
 * Decides whether a folder may be deleted or become an instance folder, and carries out the
 * deletion. SafeRemovalPath is the gate that SafeRemoveAll and StageDirectoryRemoval pass first:
 * it makes the path absolute, refuses protected places and looks for the marker. RemoveAllReliably
 * does the deleting and checks none of this itself, so a new caller must pass the gate first or
 * own the folder outright. CheckInstanceFolder applies stricter rules before a folder is taken
 * into use.
 */
#include "internal/platform/instancedirectory/removal.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/path.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/instancedirectory/storage.hpp"

namespace kestrune::platform::instancedirectory {

using base::BaseOf;
using base::ParentOf;
using confinedfs::SystemError;
namespace fs = std::filesystem;

namespace {

base::Error Unsafe() {
  return errs::New(errs::kValidationError, "Unsafe deletion path");
}

base::Error NotManaged() {
  return errs::New(
      errs::kValidationError,
      "The directory is not managed by Kestrune; no files were deleted");
}

// `inner` is `outer` itself or lies below it.
bool Holds(const std::string& outer, const std::string& inner) {
  // An empty home folder, when none is known, counts as held by nothing.
  if (inner.empty()) return false;
  return inner == outer || base::RelativeInside(outer, inner).has_value();
}

// The root of a mounted file system (the kernel says so; without that
// answer, a folder on another device than its parent).
bool IsMountPoint(const std::string& path) {
  struct statx info;
  // A path that cannot be examined is not called a mount point; SafeRemovalPath looks at the entry
  // again afterwards and reports failures there. A link is judged itself, not its target.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS,
              &info) != 0) {
    return false;
  }
  // The mask says which attributes are reported at all. A bit missing from it means "unknown" and
  // not "no", hence the comparison of devices below.
  if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat self, parent;
  std::string up = path + "/..";
  return ::lstat(path.c_str(), &self) == 0 && S_ISDIR(self.st_mode) &&
         ::stat(up.c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

// What removal refuses: a short path, a mount point, "/" and what holds
// the home folder or the data folder (none when `data_root` is empty).
bool IsProtected(const std::string& path, const std::string& data_root) {
  // Without a data root there is no data folder to compare with, so "/" and the home folder are
  // tested here directly.
  const bool holds = data_root.empty()
                         ? path == "/" || Holds(path, base::HomeFolder())
                         : HoldsProtectedFolder(path, data_root);
  // The length counts the leading slash: "/tmp" has 4 characters and is refused, "/data" has 5 and
  // goes on to the other tests.
  return path.size() < 5 || holds || IsMountPoint(path);
}

// The system's own trees, where no instance belongs, and the folders that
// hold the users' and the system's folders side by side.
constexpr std::array<std::string_view, 12> kSystemTrees = {
    "/bin",   "/boot",   "/dev",  "/etc",  "/lib", "/lib32",
    "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr"};
constexpr std::array<std::string_view, 9> kSharedFolders = {
    "/home", "/media", "/mnt", "/opt", "/root", "/run", "/srv", "/tmp", "/var"};

// The trees are refused with everything below them, the shared folders only by their own name:
// "/etc/kestrune" is a system folder, "/var" is too, but "/var/games/farm" is not.
bool IsSystemFolder(const std::string& path) {
  for (std::string_view tree : kSystemTrees) {
    if (Holds(std::string(tree), path)) return true;
  }
  for (std::string_view folder : kSharedFolders) {
    if (path == folder) return true;
  }
  return false;
}

// The path with every link of its existing part resolved; the path itself
// when that fails.
std::string Resolved(const std::string& path) {
  // weakly_canonical accepts a path whose end does not exist yet, which is usual for a new
  // instance. If "/a/link" points to "/etc", "/a/link/farm" becomes "/etc/farm".
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved.lexically_normal().string();
}

// The name stays in the same parent, so staging is a plain rename and not a copy. An empty result
// means that no random bytes were available.
std::string StagedName(const std::string& path) {
  static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::array<unsigned char, 26> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return "";
  }
  std::string suffix;
  // The low five bits choose one of 32 letters; as 256 is a multiple of 32, each letter is equally
  // likely. Byte 200 gives 200 & 31 = 8, the letter I. The 26 letters carry 130 random bits.
  for (unsigned char byte : random) suffix += kBase32[byte & 31];
  return ParentOf(path) + "/." + BaseOf(path) + ".kestrune-delete-" + suffix;
}

base::Status Move(const std::string& from, const std::string& to) {
  // A plain rename would silently replace an empty folder at the destination; with
  // RENAME_NOREPLACE the call fails instead.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) != 0) {
    return base::Fail(SystemError("rename", from, errno));
  }
  return base::Ok();
}

}  // namespace

bool HoldsProtectedFolder(const std::string& path,
                          const std::string& data_root) {
  // A data folder that cannot be placed could be anywhere: refuse.
  base::Result<std::string> root = base::AbsolutePath(data_root);
  // The test of `root` has to stand before its use, since it may hold an error.
  return path == "/" || !root || Holds(path, *root) ||
         Holds(path, base::HomeFolder());
}

base::Result<RemovalTarget> SafeRemovalPath(const std::string& directory,
                                            const std::string& data_root,
                                            std::string_view marker_name) {
  KST_ASSIGN(std::string path, base::AbsolutePath(directory));
  // A folder holding the data folder or the home folder would take the
  // database or the user's files with it.
  if (path.size() < 5 || HoldsProtectedFolder(path, data_root) ||
      IsMountPoint(path)) {
    return base::Fail(Unsafe());
  }
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(path));
  // A missing folder is no error here because the callers differ: SafeRemoveAll refuses it, while
  // StageDirectoryRemoval treats it as nothing to do.
  if (!info) return RemovalTarget{path, false};
  struct stat marker;
  std::string marker_path = path + "/" + std::string(marker_name);
  // Any failure of stat counts as no marker, so a folder whose marker cannot be reached is kept.
  if (::stat(marker_path.c_str(), &marker) != 0)
    return base::Fail(NotManaged());
  return RemovalTarget{path, true};
}

base::Status CheckInstanceFolder(const std::string& directory,
                                 const std::string& data_root) {
  KST_ASSIGN(std::string path, base::AbsolutePath(directory));
  std::string root;
  if (!data_root.empty()) {
    KST_ASSIGN(root, base::AbsolutePath(data_root));
  }
  const std::string resolved_root = root.empty() ? root : Resolved(root);
  // Both spellings of the folder are tested against both spellings of the data root. A link to the
  // data folder is caught by its resolved form, and a data root that is itself reached through a
  // link by `resolved_root`.
  for (const std::string& form : {path, Resolved(path)}) {
    if (IsProtected(form, root) || IsProtected(form, resolved_root) ||
        IsSystemFolder(form)) {
      return base::Fail(errs::New(
          errs::kValidationError,
          "The instance directory cannot be a system folder, the home "
          "folder, the data folder or a folder holding one of them"));
    }
  }
  return base::Ok();
}

base::Status SafeRemoveAll(const std::string& directory,
                           const std::string& data_root,
                           std::string_view marker_name) {
  KST_ASSIGN(RemovalTarget target,
             SafeRemovalPath(directory, data_root, marker_name));
  if (!target.managed) return base::Fail(NotManaged());
  return RemoveAllReliably(target.path);
}

base::Result<instances::StagedRemoval> StageDirectoryRemoval(
    const std::string& directory, const std::string& data_root,
    std::string_view marker_name) {
  KST_ASSIGN(RemovalTarget target,
             SafeRemovalPath(directory, data_root, marker_name));
  // Both callbacks stay empty, so a caller must test them before calling.
  if (!target.managed) return instances::StagedRemoval{};
  std::string staged = StagedName(target.path);
  if (staged.empty()) return base::Fail("random source failed");
  KST_TRY(Move(target.path, staged));
  // The callbacks hold their own copies of the paths and may outlive this call. Restoring fails if
  // something else has taken the original place by then; finalizing does not look for the marker
  // again.
  return instances::StagedRemoval{
      [staged, original = target.path] { return Move(staged, original); },
      [staged] { return RemoveAllReliably(staged); }};
}

base::Status RemoveAllReliably(const std::string& directory,
                               const WaitFunc& wait) {
  constexpr int kAttempts = 5;
  base::Error last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // The parent is opened anew on each attempt, and a failure to open it is retried like a failed
    // removal.
    base::Result<confinedfs::Dir> parent =
        confinedfs::Dir::Open(ParentOf(directory));
    base::Status removed = parent ? parent->RemoveAll(BaseOf(directory))
                                  : base::Status(base::Fail(parent.error()));
    if (removed) {
      // A reported success is believed only once the entry is really gone. An error from this look
      // ends the loop at once, without another attempt.
      KST_ASSIGN(std::optional<struct stat> still,
                 confinedfs::Examine(directory));
      if (!still) return base::Ok();
      last = base::Error("directory still exists after recursive removal: " +
                         directory);
    } else {
      last = removed.error();
    }
    // The pause grows by 50 ms with each failed attempt and also follows the fifth, so it runs 50,
    // 100, 150, 200 and 250 ms.
    std::chrono::milliseconds pause(50 * attempt);
    if (wait) {
      wait(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
  }
  return base::Fail(last);
}

}  // namespace kestrune::platform::instancedirectory
