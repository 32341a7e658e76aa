// The mod folders inside an instance folder: "Mods" for enabled mods and
// "ModsDisabled" for disabled ones, migrated from the older names "mods"
// and "mods-disabled". Holds no state; calls for different instances may
// run at once, and the mod services serialise the changing calls of one
// instance.
//
// Every change goes through handles of the instance folder that never
// follow a link, and only touches files that lie directly in "Mods" or
// "ModsDisabled". Copies land under a temporary name and are renamed into
// place without replacing anything: a taken name fails with
// mods::kErrModFileExists and both files stay.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/launching/ports.hpp"
#include "internal/mods/mod_files.hpp"

namespace kestrune::platform::filesystem {

// One EnsureLayout serves both ports.
class ModFileManager final : public launching::ModLayout,
                             public mods::FileManager {
 public:
  bool IsFolder(const std::string& path) override;

  // Moves an older "mods" into "Mods" (renamed when "Mods" is missing,
  // else emptied into it entry by entry where "Mods" lacks the name, then
  // removed, which fails while a clashing entry stays), "mods-disabled"
  // into "ModsDisabled" the same way, then creates both folders (0755).
  // The names differ by letter case only on this platform, so they are
  // two folders unless both are the very same folder (same identity).
  // An older path that is no folder fails with "legacy mod path is not a
  // directory: <path>".
  base::Status EnsureLayout(const std::string& instance_dir) override;

  // Regular files with a mod extension only: links (even to a mod file),
  // folders, FIFOs, sockets and devices are skipped. ".zip" files get the
  // name, version and mod id their metadata declares; an archive whose
  // metadata cannot be read keeps the file's own name and "unknown".
  base::Result<std::vector<mods::DiscoveredMod>> Scan(
      const std::string& instance_dir) override;

  // The copy goes to "<name>.partial" (a shorter random name when that
  // would not fit) and is renamed into place; a failed or cancelled copy
  // leaves neither. Logs "mod file installed".
  base::Result<mods::InstalledFile> Install(
      const base::Context& ctx, const std::string& source,
      const std::string& instance_dir) override;

  // The new copy goes to "<name>.kestrune-new", the replaced file to
  // "<its name>.kestrune-backup" until the new one is in place. A different
  // file holding the new name fails with "mod file already exists" and the
  // replaced file is back.
  base::Result<mods::InstalledFile> InstallOrReplace(
      const base::Context& ctx, const std::string& source,
      const std::string& instance_dir, const std::string& existing) override;

  // A file outside the mod folders fails with "mod file is outside the
  // instance's mod folders".
  base::Result<std::string> SetEnabled(const std::string& path,
                                       const std::string& instance_dir,
                                       bool enabled) override;

  // Leaves folders and everything outside the mod folders alone.
  base::Status Remove(const std::string& path,
                      const std::string& instance_dir) override;
};

}  // namespace kestrune::platform::filesystem
