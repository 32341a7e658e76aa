/*
 * Imports cover images into a folder and clones whole instance folders. Both kinds of work check a
 * file or folder through its opened handle, so that what was checked is also what is read. A clone
 * first proves that the two folders are real and do not contain one another, then hands the walk
 * to confinedfs::CopyTree with a policy that skips, refuses or copies entries. The client settings
 * take a separate route through a sanitizer. After a clone, a path in the source can be translated
 * to its copy.
 */
#include "internal/platform/instancedirectory/copies.hpp"

#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/copy_steps.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::instancedirectory {

using base::ParentOf;
using confinedfs::Dir;
using confinedfs::Entry;
using confinedfs::Fd;
using confinedfs::IdentityOf;
using confinedfs::SystemError;

namespace {

base::Error NotARegularImage() {
  return errs::New(errs::kValidationError,
                   "Cover must be a regular image no larger than 8 MiB");
}

// Narrows the accepted formats to PNG, JPEG and GIF, since stb_image also recognises others.
bool HasImageSignature(std::string_view data) {
  return data.starts_with("\x89PNG\r\n\x1a\n") ||
         data.starts_with("\xFF\xD8\xFF") || data.starts_with("GIF87a") ||
         data.starts_with("GIF89a");
}

// stbi_info_from_memory reads the dimensions without decoding the pixels. The signature is tested
// first, and the cast to int relies on the caller having limited the size.
bool DecodesAsImage(std::string_view data) {
  int width = 0, height = 0, components = 0;
  return HasImageSignature(data) &&
         stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                               static_cast<int>(data.size()), &width, &height,
                               &components) == 1;
}

uint64_t RandomNumber() {
  // One engine per thread, seeded on first use, so no lock is needed.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine();
}

}  // namespace

base::Result<std::string> CoverFiles::Import(const std::string& directory,
                                             const std::string& source) {
  // Without following a link, and without waiting for a FIFO's writer.
  int fd =
      ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link, which is
    // reported as a bad cover and not as a system error.
    if (errno == ELOOP) return base::Fail(NotARegularImage());
    return base::Fail(SystemError("open", source, errno));
  }
  Fd input(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    return base::Fail(SystemError("fstat", source, errno));
  }
  // The size test here spares reading a file that is plainly too large; the one after the read
  // covers a file that grew in between.
  if (!S_ISREG(info.st_mode) || info.st_size > kCoverLimit) {
    return base::Fail(NotARegularImage());
  }
  // The one byte beyond the limit is what reveals an oversized file: a file exactly at the limit
  // passes, and one byte more is refused.
  KST_ASSIGN(std::string data,
             confinedfs::ReadAtMost(fd, kCoverLimit + 1, source));
  if (data.size() > static_cast<size_t>(kCoverLimit)) {
    return base::Fail(NotARegularImage());
  }
  if (!DecodesAsImage(data)) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Cover must be a PNG, JPEG, or GIF image"));
  }
  KST_ASSIGN(Dir folder, Dir::Open(directory));
  for (int attempt = 0;; ++attempt) {
    std::string name = ".kestrune-cover-" + std::to_string(RandomNumber());
    base::Result<Fd> created =
        folder.CreateExclusive(name, securefs::kFileMode);
    if (!created) {
      // Only a name already taken is tried again. Attempts 0 to 99 may retry, so the 101st
      // collision is returned as the error.
      if (confinedfs::ErrnoOf(created.error()) == EEXIST && attempt < 100) {
        continue;
      }
      return base::Fail(created.error());
    }
    std::string path = folder.Describe(name);
    base::Status written = securefs::WriteAll(created->Get(), data, path);
    // Closing can report a write error too, so it counts as part of the write, and a failure in
    // either removes the partial file.
    if (written) written = created->Close(path);
    if (!written) {
      (void)folder.Remove(name);
      return base::Fail(written.error());
    }
    return path;
  }
}

void CoverFiles::RemoveManaged(const std::string& directory,
                               const std::string& cover) {
  std::optional<std::string> inside = base::RelativeInside(directory, cover);
  // Location alone decides: a cover outside `directory` is left untouched. Failures to open or
  // remove are ignored, so the caller never learns of them.
  if (!inside) return;
  base::Result<Dir> folder = Dir::Open(directory);
  if (folder) (void)folder->Remove(*inside);
}

namespace {

constexpr std::string_view kOverlap = "source and clone directories overlap";

}  // namespace

// Compares folders by identity, so a parent reached under another name is still recognised. The
// path itself is not tested, and it must be absolute because the loop ends at "/". For /a/b/c it
// tests /a/b, /a and then /.
base::Result<bool> AncestorIs(const std::string& path,
                              confinedfs::Identity target) {
  for (std::string up = ParentOf(path);; up = ParentOf(up)) {
    struct stat info;
    if (::stat(up.c_str(), &info) != 0) {
      return base::Fail(SystemError("stat", up, errno));
    }
    if (IdentityOf(info) == target) return true;
    if (up == "/") return false;
  }
}

// A missing path gives ENOENT, while `not_folder` is kept for something that exists but is of
// another kind. The returned details are what OpenUnchanged later compares.
base::Result<struct stat> RealFolder(const std::string& path,
                                     std::string_view not_folder) {
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(path));
  if (!info) return base::Fail(SystemError("lstat", path, ENOENT));
  if (!S_ISDIR(info->st_mode)) return base::Fail(std::string(not_folder));
  return *info;
}

// Closes the gap between examining a path and opening it: if another folder has taken its place,
// the identities differ and `changed` is returned. From then on the work goes through the handle
// and not the path.
base::Result<Dir> OpenUnchanged(const std::string& path,
                                const struct stat& expected,
                                std::string_view changed) {
  KST_ASSIGN(Dir dir, Dir::Open(path));
  KST_ASSIGN(struct stat opened, dir.Info());
  if (IdentityOf(opened) != IdentityOf(expected)) {
    return base::Fail(std::string(changed));
  }
  return dir;
}

// Returns the number of sanitized bytes written, which may differ from the size of the source.
base::Result<int64_t> CopySanitizedSettings(const base::Context& ctx,
                                            const Dir& from, const Dir& to,
                                            const Entry& entry,
                                            const SettingsSanitizer& sanitize,
                                            const SettingsCopyTexts& texts) {
  KST_ASSIGN(confinedfs::OpenedFile file, from.OpenRead(entry.name));
  // The entry was examined before it was opened, so the opened file must still be the same regular
  // file.
  if (!S_ISREG(file.info.st_mode) ||
      IdentityOf(file.info) != IdentityOf(entry.info)) {
    return base::Fail(texts.changed);
  }
  if (file.info.st_size > filesystem::kClientSettingsLimit) {
    return base::Fail(texts.grown);
  }
  if (base::Error err = ctx.Err()) return base::Fail(err);
  KST_ASSIGN(std::string content,
             confinedfs::ReadAtMost(file.fd.Get(),
                                    filesystem::kClientSettingsLimit + 1,
                                    from.Describe(entry.name)));
  // Catches a file that grew after its size was checked above, by the same one-byte margin as in
  // Import.
  if (content.size() > static_cast<size_t>(filesystem::kClientSettingsLimit)) {
    return base::Fail(texts.too_large);
  }
  // Runs before the target is created, so a sanitizer failure leaves no file behind.
  KST_ASSIGN(std::string clean, sanitize(content));
  // The mask keeps the permission bits and drops setuid, setgid and sticky.
  KST_ASSIGN(Fd target,
             to.CreateExclusive(entry.name, file.info.st_mode & 0777));
  std::string path = to.Describe(entry.name);
  base::Status written = securefs::WriteAll(target.Get(), clean, path);
  if (written) written = target.Close(path);
  if (!written) {
    // Releases the descriptor before the partial file is removed.
    target = Fd();
    (void)to.Remove(entry.name);
    return base::Fail(written.error());
  }
  return static_cast<int64_t>(clean.size());
}

base::Status CloneFiles::Copy(const base::Context& ctx,
                              const std::string& source_path,
                              const std::string& clone_path) {
  KST_ASSIGN(std::string source, base::AbsolutePath(source_path));
  KST_ASSIGN(std::string clone, base::AbsolutePath(clone_path));
  if (base::PathsOverlap(source, clone)) {
    return base::Fail(std::string(kOverlap));
  }
  KST_ASSIGN(struct stat source_info,
             RealFolder(source,
                        "instance directory is not a regular "
                        "directory and cannot be cloned"));
  KST_ASSIGN(struct stat clone_info,
             RealFolder(clone, "clone directory is not a regular directory"));
  // The test above compares only the text of the paths. This one finds a folder lying inside the
  // other under a different name, such as through a linked parent, and it must look in both
  // directions.
  KST_ASSIGN(bool clone_above, AncestorIs(source, IdentityOf(clone_info)));
  KST_ASSIGN(bool source_above, AncestorIs(clone, IdentityOf(source_info)));
  if (clone_above || source_above) return base::Fail(std::string(kOverlap));
  KST_ASSIGN(Dir from, OpenUnchanged(source, source_info,
                                     "instance directory changed while "
                                     "cloning started"));
  KST_ASSIGN(Dir to, OpenUnchanged(clone, clone_info,
                                   "clone directory changed while cloning "
                                   "started"));

  confinedfs::TreeCopy policy;
  policy.folder_changed =
      "instance directory changed while it was being cloned";
  policy.file_changed = "instance file changed while it was being cloned";
  policy.overlap = std::string(kOverlap);
  policy.destination_not_folder = "clone directory contains a symbolic link";
  policy.decide =
      [](std::string_view rel,
         const Entry& entry) -> base::Result<confinedfs::Disposition> {
    // `rel` is the path from the top of the instance, so only the top-level folders are skipped
    // and a nested "Mods/Logs" is still copied. The test precedes the link test, so a link with
    // one of these names does not stop the clone.
    if (rel == "SaveGame" || rel == "Logs")
      return confinedfs::Disposition::kSkip;
    if (S_ISLNK(entry.info.st_mode)) {
      return base::Fail(
          "instance directory contains a symbolic link and cannot be cloned");
    }
    // Markers are matched by name at every depth, but a link bearing such a name has already been
    // refused.
    if (entry.name == kMarkerName ||
        entry.name.ends_with(filesystem::kInjectionMarkerSuffix)) {
      return confinedfs::Disposition::kSkip;
    }
    // A FIFO, socket or device fails the whole clone and is not silently left out.
    if (!S_ISDIR(entry.info.st_mode) && !S_ISREG(entry.info.st_mode)) {
      return base::Fail(
          "instance directory contains a non-regular file and cannot be "
          "cloned");
    }
    return confinedfs::Disposition::kCopy;
  };
  policy.copy_special = [&](std::string_view rel, const Entry& entry,
                            const Dir& from_folder,
                            const Dir& to_folder) -> base::Result<bool> {
    // Returning false leaves the entry to the ordinary copy, true means it has been dealt with.
    // Letter case is ignored, so "ClientSettings.json" is sanitized too, but only at the top
    // level.
    if (!base::EqualFoldAscii(rel, "clientsettings.json")) return false;
    // Without a sanitizer the clone fails, so the settings are never copied raw.
    if (!sanitize_)
      return base::Fail("client settings sanitizer is unavailable");
    std::string too_large = "client settings file is too large to clone";
    if (entry.info.st_size > filesystem::kClientSettingsLimit) {
      return base::Fail(too_large);
    }
    KST_TRY(CopySanitizedSettings(
        ctx, from_folder, to_folder, entry, sanitize_,
        {.changed = "client settings changed while it was being cloned",
         .too_large = too_large,
         .grown = too_large}));
    return true;
  };
  return confinedfs::CopyTree(ctx, from, to, policy);
}

// Moves a path from the source to the clone: with source /i/a and clone /i/b, /i/a/x/c.png becomes
// /i/b/x/c.png. The result is nullopt when the path lies outside the source or no regular file
// stands at the new place, as for a file the policy skipped.
std::optional<std::string> CloneFiles::CopiedPath(const std::string& source,
                                                  const std::string& clone,
                                                  const std::string& path) {
  std::optional<std::string> inside = base::RelativeInside(source, path);
  if (!inside) return std::nullopt;
  std::string candidate = base::CleanPath(clone + "/" + *inside);
  base::Result<std::optional<struct stat>> info =
      confinedfs::Examine(candidate);
  if (!info || !*info || !S_ISREG((*info)->st_mode)) return std::nullopt;
  return candidate;
}

}  // namespace kestrune::platform::instancedirectory
