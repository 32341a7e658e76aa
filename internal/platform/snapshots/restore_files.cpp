#include "internal/platform/snapshots/restore_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

#include "base/fserror.hpp"
#include "base/id.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/securefs/securefs.hpp"
#include "internal/platform/snapshots/files.hpp"

namespace kestrune::platform::snapshots {

namespace json = base::json;
using confinedfs::Dir;
using confinedfs::Fd;
using confinedfs::SystemError;

namespace {

constexpr size_t kJournalLimit = 16 * 1024 * 1024;
constexpr size_t kMarkerLimit = 4096;

base::Status WriteNewFile(const Dir& dir, std::string_view name,
                          std::string_view content, mode_t mode) {
  KST_ASSIGN(Fd fd, dir.CreateExclusive(name, mode));
  std::string label = dir.Describe(name);
  KST_TRY(securefs::WriteAll(fd.Get(), content, label));
  return fd.Close(label);
}

// The instance id a folder's marker names; empty without a readable one.
std::string MarkerOf(const Dir& parent, const std::string& name) {
  base::Result<Dir> folder = parent.OpenDir(name);
  if (!folder) return "";
  base::Result<confinedfs::OpenedFile> file =
      folder->OpenRead(instancedirectory::kMarkerName);
  if (!file || !S_ISREG(file->info.st_mode)) return "";
  base::Result<std::string> text =
      confinedfs::ReadAtMost(file->fd.Get(), kMarkerLimit, name);
  return text ? std::string(base::TrimSpace(*text)) : "";
}

base::Status SyncFolder(int fd, const std::string& path) {
  if (::fsync(fd) != 0 && errno != EINVAL) {
    return base::Fail(SystemError("fsync", path, errno));
  }
  return base::Ok();
}

}  // namespace

RestoreFiles::RestoreFiles()
    : rename_(
          [](int dirfd, const char* from, const char* to, unsigned int flags) {
            return ::renameat2(dirfd, from, dirfd, to, flags);
          }) {}

base::Result<std::string> RestoreFiles::CreateStaging(
    std::string_view instance_dir) {
  std::string parent = base::ParentOf(instance_dir);
  for (int attempt = 0;; ++attempt) {
    std::string path = fmt::format("{}/{}{}", parent, kRestoreStagingPrefix,
                                   base::NewRandomHex(8));
    if (::mkdir(path.c_str(), 0700) == 0) {
      if (::chmod(path.c_str(), 0700) != 0) {
        int code = errno;
        ::rmdir(path.c_str());
        return base::Fail(SystemError("chmod", path, code));
      }
      return path;
    }
    if (errno != EEXIST || attempt == 100) {
      return base::Fail(SystemError("mkdir", path, errno));
    }
  }
}

base::Result<int64_t> RestoreFiles::CopyData(
    const base::Context& ctx, std::string_view data_dir,
    std::string_view staging, const domain::ProgressFunc& progress,
    const domain::ClientSettingsSanitizer& sanitize) {
  base::Result<Dir> from = Dir::Open(std::string(data_dir));
  if (!from) {
    // A snapshot of an empty instance has no data folder.
    if (base::Is(from.error(), base::kErrNotExist)) return 0;
    return base::Fail(from.error());
  }
  KST_ASSIGN(Dir to, Dir::Open(std::string(staging)));
  return CopyInstanceTree(
      ctx, *from, to, {}, progress, sanitize,
      {.link = "snapshot data contains a symbolic link",
       .special = "snapshot data contains a non-regular file",
       .settings_changed = "client settings changed while it was restored",
       .settings_too_large = "client settings file is too large to restore"});
}

base::Status RestoreFiles::WriteMarker(std::string_view staging,
                                       std::string_view instance_id) {
  KST_ASSIGN(Dir dir, Dir::Open(std::string(staging)));
  return WriteNewFile(dir, instancedirectory::kMarkerName, instance_id,
                      securefs::kFileMode);
}

base::Result<std::string> RestoreFiles::PlaceMod(const base::Context& ctx,
                                                 std::string_view staging,
                                                 std::string_view subfolder,
                                                 std::string_view file_name,
                                                 const std::string& source) {
  KST_ASSIGN(Dir root, Dir::Open(std::string(staging)));
  KST_TRY(root.MakeDir(subfolder, 0755));
  KST_ASSIGN(Dir folder, root.OpenDir(subfolder));
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return base::Fail(SystemError("open", source, errno));
  // Exclusive: two entries naming one release file fail instead of
  // sharing it.
  KST_ASSIGN(Fd out, folder.CreateExclusive(file_name, 0644));
  std::string label = folder.Describe(file_name);
  KST_TRY(confinedfs::CopyBytes(ctx, in.Get(), out.Get(), source));
  KST_TRY(out.Close(label));
  return label;
}

base::Result<int64_t> RestoreFiles::RegularFileSize(const std::string& path) {
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(path));
  if (!info) return base::Fail(SystemError("lstat", path, ENOENT));
  if (!S_ISREG(info->st_mode)) {
    return base::Fail(fmt::format("{} is not a regular file", path));
  }
  return static_cast<int64_t>(info->st_size);
}

base::Status RestoreFiles::WriteJournal(std::string_view staging,
                                        const domain::RestoreJournal& journal) {
  KST_ASSIGN(Dir dir, Dir::Open(std::string(staging)));
  return WriteNewFile(dir, kRestoreJournalName, EncodeRestoreJournal(journal),
                      0600);
}

base::Result<std::string> RestoreFiles::Swap(std::string_view staging_path,
                                             std::string_view instance_dir) {
  const std::string staging(staging_path);
  const std::string parent_path = base::ParentOf(instance_dir);
  if (base::ParentOf(staging) != parent_path) {
    DiscardLogged(staging);
    return base::Fail("restore staging directory is not beside the instance");
  }
  base::Result<Dir> staged = Dir::Open(staging);
  base::Result<Dir> parent = Dir::Open(parent_path);
  if (!staged || !parent) {
    DiscardLogged(staging);
    return base::Fail(!staged ? staged.error() : parent.error());
  }
  // The new tree reaches the disk before its name does.
  if (::syncfs(staged->Descriptor()) != 0) {
    int code = errno;
    DiscardLogged(staging);
    return base::Fail(SystemError("syncfs", staging, code));
  }
  const std::string staging_name = base::BaseOf(staging);
  const std::string instance_name = base::BaseOf(instance_dir);
  const std::string old_name =
      fmt::format("{}{}", kRestoreOldPrefix, base::NewRandomHex(6));
  if (rename_(parent->Descriptor(), staging_name.c_str(), instance_name.c_str(),
              RENAME_EXCHANGE) != 0) {
    int code = errno;
    if (code == EINVAL) {
      return SwapByRenames(parent_path, parent->Descriptor(), staging,
                           std::string(instance_dir), old_name);
    }
    DiscardLogged(staging);
    return base::Fail(SystemError("exchange", std::string(instance_dir), code));
  }
  std::string old_path = staging;
  if (rename_(parent->Descriptor(), staging_name.c_str(), old_name.c_str(),
              RENAME_NOREPLACE) == 0) {
    old_path = fmt::format("{}/{}", parent_path, old_name);
  } else {
    base::log::Warn("could not rename the replaced instance directory",
                    {{"directory", staging},
                     {"error", SystemError("rename", staging, errno)}});
  }
  if (base::Status synced = SyncFolder(parent->Descriptor(), parent_path);
      !synced) {
    base::log::Warn("could not flush the restored instance's parent directory",
                    {{"error", synced.error()}});
  }
  return old_path;
}

void RestoreFiles::DiscardLogged(const std::string& staging) {
  if (base::Status removed = Discard(staging); !removed) {
    base::log::Warn("could not remove the restore staging directory",
                    {{"error", removed.error()}});
  }
}

base::Result<std::string> RestoreFiles::SwapByRenames(
    const std::string& parent_path, int parent_fd, const std::string& staging,
    const std::string& instance, const std::string& old_name) {
  const std::string staging_name = base::BaseOf(staging);
  const std::string instance_name = base::BaseOf(instance);
  if (rename_(parent_fd, instance_name.c_str(), old_name.c_str(),
              RENAME_NOREPLACE) != 0) {
    int code = errno;
    DiscardLogged(staging);
    return base::Fail(SystemError("rename", instance, code));
  }
  const std::string old_path = fmt::format("{}/{}", parent_path, old_name);
  if (rename_(parent_fd, staging_name.c_str(), instance_name.c_str(),
              RENAME_NOREPLACE) != 0) {
    base::Error moved_in = SystemError("rename", staging, errno);
    if (rename_(parent_fd, old_name.c_str(), instance_name.c_str(),
                RENAME_NOREPLACE) != 0) {
      base::log::Error(
          "restore failed and the previous instance directory could not be "
          "moved back",
          {{"instance", instance},
           {"previousDirectory", old_path},
           {"error", SystemError("rename", old_path, errno)}});
      return base::Fail(moved_in);
    }
    DiscardLogged(staging);
    return base::Fail(moved_in);
  }
  if (base::Status synced = SyncFolder(parent_fd, parent_path); !synced) {
    base::log::Warn("could not flush the restored instance's parent directory",
                    {{"error", synced.error()}});
  }
  return old_path;
}

base::Status RestoreFiles::RemoveJournal(std::string_view instance_dir) {
  KST_ASSIGN(Dir dir, Dir::Open(std::string(instance_dir)));
  KST_TRY(dir.Remove(kRestoreJournalName));
  return SyncFolder(dir.Descriptor(), dir.Path());
}

base::Status RestoreFiles::Discard(std::string_view staging) {
  KST_ASSIGN(Dir parent, Dir::Open(base::ParentOf(staging)));
  return parent.RemoveAll(base::BaseOf(staging));
}

std::string EncodeRestoreJournal(const domain::RestoreJournal& journal) {
  json::OrderedJson records = json::OrderedJson::array();
  const std::string prefix = journal.instance_dir + "/";
  for (const domain::InstalledMod& mod : journal.records) {
    std::string path = mod.file_path.starts_with(prefix)
                           ? mod.file_path.substr(prefix.size())
                           : mod.file_path;
    json::OrderedJson record = json::OrderedJson::object();
    record["id"] = mod.id;
    record["name"] = mod.name;
    record["version"] = mod.version;
    record["fileName"] = mod.file_name;
    record["path"] = path;
    record["enabled"] = mod.enabled;
    record["managed"] = mod.managed;
    record["source"] = mod.source;
    record["sizeBytes"] = mod.size_bytes;
    record["installedAt"] = base::FormatRFC3339Nano(mod.installed_at);
    record["updatedAt"] = base::FormatRFC3339Nano(mod.updated_at);
    records.push_back(std::move(record));
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["instanceId"] = journal.instance_id;
  out["operationId"] = journal.operation_id;
  out["records"] = std::move(records);
  return json::Dump(out, 2) + "\n";
}

base::Result<domain::RestoreJournal> DecodeRestoreJournal(
    std::string_view text, std::string_view instance_dir) {
  KST_ASSIGN(json::Json doc, json::Parse(text));
  if (!doc.is_object()) return base::Fail("restore journal is not an object");
  domain::RestoreJournal journal;
  journal.instance_dir = std::string(instance_dir);
  KST_TRY(json::Read(doc, "instanceId", journal.instance_id));
  KST_TRY(json::Read(doc, "operationId", journal.operation_id));
  const json::Json* records = json::Find(doc, "records");
  if (records == nullptr || !records->is_array()) {
    return base::Fail("restore journal misses its records");
  }
  for (const json::Json& item : *records) {
    if (!item.is_object())
      return base::Fail("restore journal record is no object");
    domain::InstalledMod mod;
    std::string path, installed, updated;
    KST_TRY(json::Read(item, "id", mod.id));
    KST_TRY(json::Read(item, "name", mod.name));
    KST_TRY(json::Read(item, "version", mod.version));
    KST_TRY(json::Read(item, "fileName", mod.file_name));
    KST_TRY(json::Read(item, "path", path));
    KST_TRY(json::Read(item, "enabled", mod.enabled));
    KST_TRY(json::Read(item, "managed", mod.managed));
    KST_TRY(json::Read(item, "source", mod.source));
    KST_TRY(json::Read(item, "sizeBytes", mod.size_bytes));
    KST_TRY(json::Read(item, "installedAt", installed));
    KST_TRY(json::Read(item, "updatedAt", updated));
    if (mod.id.empty() || path.empty() || path.starts_with('/') ||
        path == ".." || path.starts_with("../") ||
        path.find("/../") != std::string::npos) {
      return base::Fail("restore journal record is incomplete or unsafe");
    }
    KST_ASSIGN(mod.installed_at, base::ParseRFC3339(installed));
    KST_ASSIGN(mod.updated_at, base::ParseRFC3339(updated));
    mod.instance_id = journal.instance_id;
    mod.file_path = fmt::format("{}/{}", instance_dir, path);
    journal.records.push_back(std::move(mod));
  }
  return journal;
}

// A parent folder as it was listed: its open handle, the restore folders
// still in it, and the names of everything else it held.
struct InterruptedRestoreScan::Folder {
  Dir dir;
  std::vector<std::string> leftovers;
  std::set<std::string, std::less<>> names;
};

InterruptedRestoreScan::InterruptedRestoreScan() = default;
InterruptedRestoreScan::~InterruptedRestoreScan() = default;

base::Result<InterruptedRestoreScan::Folder*> InterruptedRestoreScan::FolderAt(
    const std::string& path) {
  if (auto listed = folders_.find(path); listed != folders_.end()) {
    return listed->second.get();
  }
  base::Result<Dir> dir = Dir::Open(path);
  if (!dir) {
    if (base::Is(dir.error(), base::kErrNotExist)) return nullptr;
    return base::Fail(dir.error());
  }
  KST_ASSIGN(std::vector<confinedfs::Entry> entries, dir->List());
  auto folder = std::make_unique<Folder>(Folder{std::move(*dir), {}, {}});
  for (confinedfs::Entry& entry : entries) {
    if (S_ISDIR(entry.info.st_mode) &&
        entry.name.starts_with(kRestoreStagingPrefix)) {
      folder->leftovers.push_back(entry.name);
    }
    folder->names.insert(std::move(entry.name));
  }
  return folders_.emplace(path, std::move(folder)).first->second.get();
}

base::Result<std::optional<domain::RestoreJournal>>
InterruptedRestoreScan::Recover(std::string_view instance_id,
                                std::string_view instance_dir) {
  const std::string parent_path = base::ParentOf(instance_dir);
  const std::string instance_name = base::BaseOf(instance_dir);
  KST_ASSIGN(Folder * folder, FolderAt(parent_path));
  if (folder == nullptr) return std::nullopt;
  const Dir& parent = folder->dir;
  // Only this scan moves instance folders while it runs, and it notes
  // each one it moves back.
  bool present = folder->names.contains(instance_name);
  std::vector<std::string>& leftovers = folder->leftovers;
  std::vector<base::Error> failures;
  bool changed = false;
  for (auto it = leftovers.begin(); it != leftovers.end();) {
    const std::string& name = *it;
    const bool old = name.starts_with(kRestoreOldPrefix);
    const std::string named = MarkerOf(parent, name);
    // A staging folder without a marker was killed at its first moment; a
    // replaced folder without one is left, as the remover leaves it.
    if (named != instance_id && !(named.empty() && !old)) {
      ++it;
      continue;
    }
    if (old && !present) {
      if (base::Status back =
              parent.Rename(name, instance_name, /*no_replace=*/true);
          !back) {
        failures.push_back(back.error());
        ++it;
        continue;
      }
      changed = true;
      present =
          parent.Examine(instance_name).value_or(std::nullopt).has_value();
      if (present) folder->names.insert(instance_name);
      base::log::Warn(
          "moved an instance directory back after an interrupted "
          "restore",
          {{"instanceId", std::string(instance_id)}});
      it = leftovers.erase(it);
      continue;
    }
    if (base::Status removed = parent.RemoveAll(name); !removed) {
      failures.push_back(removed.error());
      ++it;
      continue;
    }
    changed = true;
    it = leftovers.erase(it);
  }
  if (changed) KST_TRY(SyncFolder(parent.Descriptor(), parent_path));
  if (!failures.empty()) return base::Fail(base::Join(std::move(failures)));
  if (!present) return std::nullopt;
  KST_ASSIGN(Dir instance, parent.OpenDir(instance_name));
  base::Result<confinedfs::OpenedFile> file =
      instance.OpenRead(kRestoreJournalName);
  if (!file) {
    if (base::Is(file.error(), base::kErrNotExist)) return std::nullopt;
    return base::Fail(file.error());
  }
  std::string label = instance.Describe(kRestoreJournalName);
  if (!S_ISREG(file->info.st_mode) ||
      std::cmp_greater(file->info.st_size, kJournalLimit)) {
    return base::Fail(fmt::format("{} is not a restore journal", label));
  }
  KST_ASSIGN(
      std::string text,
      confinedfs::ReadAtMost(
          file->fd.Get(), static_cast<size_t>(file->info.st_size) + 1, label));
  KST_ASSIGN(domain::RestoreJournal journal,
             DecodeRestoreJournal(text, instance_dir));
  if (journal.instance_id != instance_id) {
    return base::Fail(fmt::format("{} names another instance", label));
  }
  return journal;
}

}  // namespace kestrune::platform::snapshots
