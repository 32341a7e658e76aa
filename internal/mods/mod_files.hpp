// The mod files of an instance: what counts as one, and the port through
// which the services change the instance's mod folders ("Mods" for enabled
// mods, "ModsDisabled" for disabled ones).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/installed_mod.hpp"

namespace kestrune::mods {

inline constexpr std::string_view kEnabledFolder = "Mods";
inline constexpr std::string_view kDisabledFolder = "ModsDisabled";

// The text from the last dot of the base name (after the last "/" or "\"),
// the dot included, in lower case; empty when the base name has no dot.
std::string ModFileExtension(std::string_view name);
// A ".zip", ".cs" or ".dll" name, in any letter case.
bool IsModFile(std::string_view name);

// "mod file already exists": the name is taken where the file would go.
extern const base::Error kErrModFileExists;

struct InstalledFile {
  std::string path;
  int64_t size_bytes = 0;
};

// Every call gets the instance folder (absolute) and works inside it. Files
// are moved, replaced or deleted only when they lie directly in the
// instance's "Mods" or "ModsDisabled"; a taken name is never overwritten.
// Calls for one instance that change its folders are serialised by the
// caller; Scan and EnsureLayout may run at any time.
class FileManager {
 public:
  virtual ~FileManager();
  // Whether the path is a folder (not a link to one).
  virtual bool IsFolder(const std::string& path) = 0;
  // Migrates older folder names and creates both folders.
  virtual base::Status EnsureLayout(const std::string& instance_dir) = 0;
  // The regular mod files of "Mods" then "ModsDisabled", each by the bytes
  // of their names; links, folders and special files are no mod files.
  virtual base::Result<std::vector<DiscoveredMod>> Scan(
      const std::string& instance_dir) = 0;
  // Copies the source into "Mods". kErrModFileExists when "Mods" holds the
  // name; "unsupported mod file extension: <ext>"; "mod source must be a
  // file" for anything but a regular file.
  virtual base::Result<InstalledFile> Install(
      const base::Context& ctx, const std::string& source,
      const std::string& instance_dir) = 0;
  // Copies the source into "Mods" in place of `existing`, which is back in
  // place when anything fails. An empty `existing`, or one outside the mod
  // folders, makes this Install.
  virtual base::Result<InstalledFile> InstallOrReplace(
      const base::Context& ctx, const std::string& source,
      const std::string& instance_dir, const std::string& existing) = 0;
  // Moves the file into the folder of the wished state and returns its new
  // path (the same path when it is there already).
  virtual base::Result<std::string> SetEnabled(const std::string& path,
                                               const std::string& instance_dir,
                                               bool enabled) = 0;
  // Deletes the file when it lies in the mod folders; a missing file, and a
  // path outside them (left alone), are no failure.
  virtual base::Status Remove(const std::string& path,
                              const std::string& instance_dir) = 0;
};

}  // namespace kestrune::mods
