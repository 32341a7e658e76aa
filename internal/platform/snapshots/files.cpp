#include "internal/platform/snapshots/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/copy_steps.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::snapshots {

using confinedfs::Dir;
using confinedfs::Disposition;
using confinedfs::Entry;

namespace {

constexpr char kClientSettingsName[] = "clientsettings.json";

// The launcher's own files in an instance folder, never carried over.
bool IsMarker(const std::string& name) {
  return name == instancedirectory::kMarkerName ||
         name == kRestoreJournalName ||
         name.ends_with(filesystem::kInjectionMarkerSuffix);
}

// The copy's target folder, made on first use and dropped again when
// nothing went into it, so an instance without files gives no data/.
base::Result<Dir> OpenTarget(const std::string& target) {
  KST_TRY(securefs::MakeDirs(target, 0755));
  return Dir::Open(target);
}

}  // namespace

int CountWorlds(const std::string& folder) {
  base::Result<Dir> dir = Dir::Open(folder);
  if (!dir) return 0;
  base::Result<std::vector<Entry>> entries = dir->List();
  if (!entries) return 0;
  int worlds = 0;
  for (const Entry& entry : *entries) {
    if (S_ISDIR(entry.info.st_mode) && !entry.name.starts_with('.')) ++worlds;
  }
  return worlds;
}

base::Status SnapshotFiles::CheckSource(std::string_view source) const {
  base::Result<std::string> path = base::AbsolutePath(source);
  if (!path || instancedirectory::HoldsProtectedFolder(*path, data_root_)) {
    return base::Fail(errs::New(errs::kValidationError, "Unsafe snapshot path"));
  }
  return base::Ok();
}

base::Result<int64_t> CopyInstanceTree(
    const base::Context& ctx, const Dir& from, const Dir& to,
    const std::function<bool(std::string_view rel)>& skip,
    const domain::ProgressFunc& progress,
    const domain::ClientSettingsSanitizer& sanitize,
    const CopyRefusals& refusals) {
  int64_t total = 0;
  auto copied = [&](int64_t bytes) {
    total += bytes;
    if (progress) progress(bytes);
  };
  confinedfs::TreeCopy policy;
  policy.decide = [&](std::string_view rel,
                      const Entry& entry) -> base::Result<Disposition> {
    // Files once begun copy to their end; a cancellation stops the copy
    // at the next entry.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    bool is_folder = S_ISDIR(entry.info.st_mode);
    if (IsMarker(entry.name) || (skip && skip(rel))) {
      // Leaving an entry out never prunes the walk below it.
      return is_folder ? Disposition::kPassThrough : Disposition::kSkip;
    }
    if (S_ISLNK(entry.info.st_mode)) {
      return base::Fail(std::string(refusals.link));
    }
    if (!is_folder && !S_ISREG(entry.info.st_mode)) {
      return base::Fail(std::string(refusals.special));
    }
    return Disposition::kCopy;
  };
  policy.copy_special = [&](std::string_view, const Entry& entry,
                            const Dir& from_folder,
                            const Dir& to_folder) -> base::Result<bool> {
    if (!base::EqualFoldAscii(entry.name, kClientSettingsName)) return false;
    if (!sanitize) return base::Fail("client settings sanitizer is unavailable");
    std::string too_large(refusals.settings_too_large);
    KST_ASSIGN(int64_t bytes,
               instancedirectory::CopySanitizedSettings(
                   base::Context::Background(), from_folder, to_folder, entry,
                   sanitize,
                   {.changed = std::string(refusals.settings_changed),
                    .too_large = too_large,
                    .grown = too_large}));
    copied(bytes);
    return true;
  };
  policy.on_file = [&](std::string_view, const Entry&,
                       int64_t bytes) -> base::Status {
    copied(bytes);
    return base::Ok();
  };
  KST_TRY(confinedfs::CopyTree(base::Context::Background(), from, to, policy));
  return total;
}

base::Result<domain::CopyResult> SnapshotFiles::Copy(
    const base::Context& ctx, std::string_view source_path,
    std::string_view target_path, const std::set<std::string>& skip,
    const domain::ProgressFunc& progress,
    const domain::ClientSettingsSanitizer& sanitize) {
  KST_ASSIGN(std::string source, base::AbsolutePath(source_path));
  domain::CopyResult result;
  result.worlds = CountWorlds(source + "/SaveGame");
  KST_ASSIGN(Dir from, Dir::Open(source));
  std::string target(target_path);
  KST_ASSIGN(Dir to, OpenTarget(target));
  KST_ASSIGN(result.bytes,
             CopyInstanceTree(
                 ctx, from, to,
                 [&](std::string_view rel) {
                   return skip.contains(fmt::format("{}/{}", source, rel));
                 },
                 progress, sanitize,
                 {.link = kLinkRefused,
                  .special = kSpecialRefused,
                  .settings_changed =
                      "client settings changed while it was being snapshotted",
                  .settings_too_large =
                      "client settings file is too large to snapshot"}));
  KST_ASSIGN(std::vector<Entry> entries, to.List());
  if (entries.empty() && ::rmdir(target.c_str()) != 0) {
    return base::Fail(confinedfs::SystemError("remove", target, errno));
  }
  return result;
}

std::optional<int64_t> SnapshotFiles::FileSize(std::string_view path) const {
  struct stat info;
  std::string text(path);
  if (::stat(text.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return info.st_size;
}

std::optional<std::string> SnapshotFiles::Absolute(
    std::string_view path) const {
  base::Result<std::string> absolute = base::AbsolutePath(path);
  if (!absolute) return std::nullopt;
  return *absolute;
}

}  // namespace kestrune::platform::snapshots
