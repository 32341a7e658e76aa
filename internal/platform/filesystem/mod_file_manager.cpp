#include "internal/platform/filesystem/mod_file_manager.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/fserror.hpp"
#include "base/id.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/mods/archive.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::filesystem {

namespace {

using confinedfs::Dir;
using confinedfs::Entry;
using confinedfs::Fd;

constexpr mode_t kModDirMode = 0755;
constexpr mode_t kModFileMode = 0644;
constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kNewSuffix = ".kestrune-new";
constexpr std::string_view kBackupSuffix = ".kestrune-backup";

const std::string kEnabled(mods::kEnabledFolder);
const std::string kDisabled(mods::kDisabledFolder);

base::Status MigrateDirectory(const Dir& instance, const std::string& legacy,
                              const std::string& current) {
  KST_ASSIGN(std::optional<struct stat> old, instance.Examine(legacy));
  if (!old) return base::Ok();
  if (!S_ISDIR(old->st_mode)) {
    return base::Fail("legacy mod path is not a directory: " +
                      instance.Describe(legacy));
  }
  KST_ASSIGN(std::optional<struct stat> now, instance.Examine(current));
  if (!now) return instance.Rename(legacy, current, /*no_replace=*/true);
  if (confinedfs::IdentityOf(*old) == confinedfs::IdentityOf(*now)) {
    return base::Ok();
  }
  KST_ASSIGN(Dir from, instance.OpenDir(legacy));
  KST_ASSIGN(std::vector<Entry> entries, from.List());
  for (const Entry& entry : entries) {
    std::string target = current + "/" + entry.name;
    KST_ASSIGN(std::optional<struct stat> taken, instance.Examine(target));
    if (taken) continue;
    KST_TRY(instance.Rename(legacy + "/" + entry.name, target,
                            /*no_replace=*/true));
  }
  // Fails while clashing entries stay, until the user resolves them.
  return instance.Remove(legacy);
}

// A file directly in one of the instance's mod folders: the folder's name
// and the file's, to be used below the instance folder.
struct ModFileRef {
  std::string folder;
  std::string name;
  std::string Rel() const { return folder + "/" + name; }
};

std::optional<ModFileRef> InModFolders(const std::string& path,
                                       const std::string& instance_dir) {
  const std::string clean = base::CleanPath(path);
  const std::string dir = base::CleanPath(instance_dir);
  const size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string parent = clean.substr(0, slash);
  std::string name = clean.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (const std::string& folder : {kEnabled, kDisabled}) {
    if (parent == dir + "/" + folder)
      return ModFileRef{folder, std::move(name)};
  }
  return std::nullopt;
}

std::string PathIn(const std::string& instance_dir, const ModFileRef& file) {
  return base::CleanPath(instance_dir) + "/" + file.Rel();
}

// `name` with `suffix`, or a short random name with it when that would
// pass the longest name a folder entry may have.
std::string TemporaryName(const std::string& name, std::string_view suffix) {
  if (name.size() + suffix.size() <= NAME_MAX) {
    return name + std::string(suffix);
  }
  return ".mod-" + base::NewRandomHex(8) + std::string(suffix);
}

base::Error NotAFile() { return base::Error("mod source must be a file"); }

base::Status CheckExtension(const std::string& source) {
  const std::string ext = mods::ModFileExtension(base::BaseOf(source));
  if (mods::IsModFile(base::BaseOf(source))) return base::Ok();
  return base::Fail("unsupported mod file extension: " + ext);
}

struct Source {
  Fd fd;
  int64_t size = 0;
};

// Opened without blocking on a FIFO and refused unless a regular file.
base::Result<Source> OpenSource(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENXIO) return base::Fail(NotAFile());  // a socket
    return base::Fail(confinedfs::SystemError("open", path, errno));
  }
  Source source{Fd(fd), 0};
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    return base::Fail(confinedfs::SystemError("fstat", path, errno));
  }
  if (!S_ISREG(info.st_mode)) return base::Fail(NotAFile());
  // Reads block normally from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  source.size = info.st_size;
  return source;
}

// The instance folder (created when missing) and its "Mods" folder.
base::Result<Dir> OpenInstance(const std::string& instance_dir) {
  KST_TRY(securefs::MakeDirs(instance_dir, kModDirMode));
  KST_ASSIGN(Dir instance, Dir::Open(instance_dir));
  KST_TRY(instance.MakeDir(kEnabled, kModDirMode));
  return instance;
}

// Copies the source into a new file `rel` below the folder; on any failure
// the new file is gone again.
base::Status CopyTo(const base::Context& ctx, Source& source, const Dir& dir,
                    const std::string& rel, const std::string& label) {
  KST_TRY(dir.Remove(rel));  // left over by an interrupted copy
  KST_ASSIGN(Fd out, dir.CreateExclusive(rel, kModFileMode));
  base::Status copied =
      confinedfs::CopyBytes(ctx, source.fd.Get(), out.Get(), label);
  base::Status closed = out.Close(dir.Describe(rel));
  if (copied && closed) return base::Ok();
  if (base::Status removed = dir.Remove(rel); !removed) {
    base::log::Debug("could not remove the incomplete mod copy",
                     {{"path", dir.Describe(rel)}, {"error", removed.error()}});
  }
  return copied ? closed : copied;
}

// Renames without replacing: a taken name is kErrModFileExists.
base::Status PlaceWithoutReplacing(const Dir& dir, const std::string& from,
                                   const std::string& to) {
  base::Status renamed = dir.Rename(from, to, /*no_replace=*/true);
  if (!renamed && confinedfs::ErrnoOf(renamed.error()) == EEXIST) {
    return base::Fail(mods::kErrModFileExists);
  }
  return renamed;
}

base::Time ModifiedAt(const struct stat& info) {
  return base::Time(std::chrono::seconds(info.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(info.st_mtim.tv_nsec));
}

mods::DiscoveredMod Discover(const std::string& folder_path, const Entry& entry,
                             bool enabled) {
  mods::DiscoveredMod mod;
  const size_t dot = entry.name.rfind('.');
  mod.name = entry.name.substr(0, dot);
  mod.version = std::string(mods::kUnknownVersion);
  mod.file_name = entry.name;
  mod.file_path = folder_path + "/" + entry.name;
  mod.enabled = enabled;
  mod.size_bytes = entry.info.st_size;
  mod.modified_at = ModifiedAt(entry.info);
  if (mods::ModFileExtension(entry.name) != ".zip") return mod;
  base::Result<mods::ModArchiveInfo> info =
      mods::ReadModArchiveInfo(mod.file_path);
  if (!info) return mod;
  mod.mod_id = std::string(base::TrimSpace(info->mod_id));
  std::string_view name = base::TrimSpace(info->name);
  if (!name.empty()) {
    mod.name = std::string(name);
  } else if (!mod.mod_id.empty()) {
    mod.name = mod.mod_id;
  }
  std::string_view version = base::TrimSpace(info->version);
  if (!version.empty()) mod.version = std::string(version);
  return mod;
}

}  // namespace

bool ModFileManager::IsFolder(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

base::Status ModFileManager::EnsureLayout(const std::string& instance_dir) {
  KST_TRY(securefs::MakeDirs(instance_dir, kModDirMode));
  KST_ASSIGN(Dir instance, Dir::Open(instance_dir));
  KST_TRY(MigrateDirectory(instance, "mods", kEnabled));
  KST_TRY(MigrateDirectory(instance, "mods-disabled", kDisabled));
  KST_TRY(instance.MakeDir(kEnabled, kModDirMode));
  return instance.MakeDir(kDisabled, kModDirMode);
}

base::Result<std::vector<mods::DiscoveredMod>> ModFileManager::Scan(
    const std::string& instance_dir) {
  std::vector<mods::DiscoveredMod> found;
  base::Result<Dir> instance = Dir::Open(instance_dir);
  if (!instance) {
    if (base::Is(instance.error(), base::kErrNotExist)) return found;
    return base::Fail(instance.error());
  }
  for (const std::string& folder : {kEnabled, kDisabled}) {
    base::Result<Dir> dir = instance->OpenDir(folder);
    if (!dir) {
      if (base::Is(dir.error(), base::kErrNotExist)) continue;
      return base::Fail(dir.error());
    }
    KST_ASSIGN(std::vector<Entry> entries, dir->List());
    const std::string folder_path =
        base::CleanPath(instance_dir) + "/" + folder;
    for (const Entry& entry : entries) {
      if (!S_ISREG(entry.info.st_mode) || !mods::IsModFile(entry.name)) {
        continue;
      }
      found.push_back(Discover(folder_path, entry, folder == kEnabled));
    }
  }
  return found;
}

base::Result<mods::InstalledFile> ModFileManager::Install(
    const base::Context& ctx, const std::string& source,
    const std::string& instance_dir) {
  KST_TRY(CheckExtension(source));
  KST_ASSIGN(Source from, OpenSource(source));
  KST_ASSIGN(Dir instance, OpenInstance(instance_dir));
  const ModFileRef target{kEnabled, base::BaseOf(source)};
  KST_ASSIGN(std::optional<struct stat> taken, instance.Examine(target.Rel()));
  if (taken) return base::Fail(mods::kErrModFileExists);
  const std::string partial =
      kEnabled + "/" + TemporaryName(target.name, kPartialSuffix);
  KST_TRY(CopyTo(ctx, from, instance, partial, source));
  if (base::Status placed =
          PlaceWithoutReplacing(instance, partial, target.Rel());
      !placed) {
    // A failed removal leaves only a temporary name behind.
    (void)instance.Remove(partial);
    return base::Fail(placed.error());
  }
  base::log::Info("mod file installed", {{"file", target.name}});
  return mods::InstalledFile{PathIn(instance_dir, target), from.size};
}

base::Result<mods::InstalledFile> ModFileManager::InstallOrReplace(
    const base::Context& ctx, const std::string& source,
    const std::string& instance_dir, const std::string& existing) {
  std::optional<ModFileRef> old = InModFolders(existing, instance_dir);
  if (existing.empty() || !old) return Install(ctx, source, instance_dir);
  KST_ASSIGN(Source from, OpenSource(source));
  KST_TRY(CheckExtension(source));
  KST_ASSIGN(Dir instance, OpenInstance(instance_dir));
  const ModFileRef target{kEnabled, base::BaseOf(source)};
  const std::string fresh =
      kEnabled + "/" + TemporaryName(target.name, kNewSuffix);
  KST_TRY(CopyTo(ctx, from, instance, fresh, source));
  auto drop_fresh = [&] { (void)instance.Remove(fresh); };

  const std::string backup =
      old->folder + "/" + TemporaryName(old->name, kBackupSuffix);
  base::Result<std::optional<struct stat>> present =
      instance.Examine(old->Rel());
  if (!present) {
    drop_fresh();
    return base::Fail(present.error());
  }
  const bool backed_up = present->has_value();
  if (backed_up) {
    // An older backup is only ever a leftover of an interrupted replace.
    (void)instance.Remove(backup);
    if (base::Status moved = instance.Rename(old->Rel(), backup, true);
        !moved) {
      drop_fresh();
      return base::Fail(moved.error());
    }
  }
  auto restore = [&] {
    if (backed_up) (void)instance.Rename(backup, old->Rel(), true);
    drop_fresh();
  };
  base::Status placed = PlaceWithoutReplacing(instance, fresh, target.Rel());
  if (!placed) {
    restore();
    if (base::Is(placed.error(), mods::kErrModFileExists)) {
      // A different file holds the new name.
      return base::Fail("mod file already exists");
    }
    return base::Fail(placed.error());
  }
  if (backed_up) (void)instance.Remove(backup);
  return mods::InstalledFile{PathIn(instance_dir, target), from.size};
}

base::Result<std::string> ModFileManager::SetEnabled(
    const std::string& path, const std::string& instance_dir, bool enabled) {
  std::optional<ModFileRef> file = InModFolders(path, instance_dir);
  if (!file) {
    return base::Fail("mod file is outside the instance's mod folders");
  }
  const ModFileRef target{enabled ? kEnabled : kDisabled, file->name};
  if (target.folder == file->folder) return path;
  KST_ASSIGN(Dir instance, Dir::Open(instance_dir));
  KST_TRY(instance.MakeDir(target.folder, kModDirMode));
  KST_TRY(PlaceWithoutReplacing(instance, file->Rel(), target.Rel()));
  return PathIn(instance_dir, target);
}

base::Status ModFileManager::Remove(const std::string& path,
                                    const std::string& instance_dir) {
  std::optional<ModFileRef> file = InModFolders(path, instance_dir);
  if (!file) return base::Ok();
  base::Result<Dir> instance = Dir::Open(instance_dir);
  if (!instance) {
    if (base::Is(instance.error(), base::kErrNotExist)) return base::Ok();
    return base::Fail(instance.error());
  }
  base::Result<std::optional<struct stat>> info =
      instance->Examine(file->Rel());
  if (!info) {
    if (base::Is(info.error(), base::kErrNotExist)) return base::Ok();
    return base::Fail(info.error());
  }
  if (!info->has_value() || S_ISDIR((*info)->st_mode)) return base::Ok();
  return instance->Remove(file->Rel());
}

}  // namespace kestrune::platform::filesystem
