#include "internal/platform/filesystem/mod_file_manager.hpp"

#include <sys/stat.h>

#include <optional>

#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::filesystem {

namespace {

using confinedfs::Dir;
using confinedfs::Entry;

constexpr mode_t kModDirMode = 0755;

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

}  // namespace

base::Status ModFileManager::EnsureLayout(const std::string& instance_dir) {
  KST_TRY(securefs::MakeDirs(instance_dir, kModDirMode));
  KST_ASSIGN(Dir instance, Dir::Open(instance_dir));
  KST_TRY(MigrateDirectory(instance, "mods", "Mods"));
  KST_TRY(MigrateDirectory(instance, "mods-disabled", "ModsDisabled"));
  KST_TRY(instance.MakeDir("Mods", kModDirMode));
  return instance.MakeDir("ModsDisabled", kModDirMode);
}

}  // namespace kestrune::platform::filesystem
