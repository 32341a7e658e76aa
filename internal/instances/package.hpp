// An instance package: one ".kestrune" file that carries an instance's
// settings, configuration files, the mod files the catalog cannot supply,
// and its cover, so that the instance can be rebuilt elsewhere. These are
// the records of its manifest and the ports through which the package
// service reads and writes package files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace kestrune::instances {

inline constexpr int kPackageSchemaVersion = 3;
inline constexpr std::string_view kPackageSourceEmbedded = "embedded";
inline constexpr std::string_view kPackageSourceModDb = "moddb";

struct PackageAuthor {
  std::string name;
  std::string homepage;
  std::string source;
  friend bool operator==(const PackageAuthor&, const PackageAuthor&) = default;
};

struct PackageGameVersion {
  std::string id;
  std::string name;
  friend bool operator==(const PackageGameVersion&,
                         const PackageGameVersion&) = default;
};

struct PackageMod {
  std::string mod_id;
  std::string version_id;
  std::string name;
  std::string version;
  // For an embedded mod also its entry name under "mods/".
  std::string file_name;
  // kPackageSourceEmbedded, or anything else for a catalog reference.
  std::string source;
  std::string checksum;  // informational
  std::string download_url;
  bool enabled = false;
  std::string update_policy;
  friend bool operator==(const PackageMod&, const PackageMod&) = default;
};

struct PackageManifest {
  int schema_version = 0;
  std::string name;
  std::string description;
  std::optional<PackageAuthor> author;
  PackageGameVersion game_version;
  std::string game_client;
  std::vector<std::string> launch_arguments;
  std::vector<PackageMod> mods;
  // Paths relative to the instance folder; "\" and "/" both separate.
  std::vector<std::string> config_files;
  bool has_icon = false;
  base::Time created_at{};

  // The config_files items as written.
  std::set<std::string> ConfigFileSet() const {
    return {config_files.begin(), config_files.end()};
  }
  friend bool operator==(const PackageManifest&,
                         const PackageManifest&) = default;
};

// What an export hands to PackageIO::Write.
struct PackageWriteSource {
  PackageManifest manifest;
  std::string instance_dir;  // where config_files are read from
  // Name in the archive -> path of the source file.
  std::map<std::string, std::string> embedded_mods;
  std::string icon_path;  // empty: none
};

// One opened and validated package. Every extraction opens the file anew
// and applies the name rules, the size limits and the confinement again.
class PackageArchive {
 public:
  virtual ~PackageArchive();
  // Writes every declared configuration file below the instance folder.
  virtual base::Status ExtractConfigs(const base::Context& ctx,
                                      const std::string& instance_dir) = 0;
  // Writes one embedded mod file into `dest_dir`.
  virtual base::Status ExtractEmbeddedMod(const base::Context& ctx,
                                          const std::string& file_name,
                                          const std::string& dest_dir) = 0;
  // Writes the cover to `target`; nothing when the package has none.
  virtual base::Status ExtractIcon(const base::Context& ctx,
                                   const std::string& target) = 0;
  virtual PackageManifest Manifest() const = 0;
  // The declared sizes of every entry but folders and the manifest.
  virtual int64_t TotalSize() const = 0;
};

class PackageIO {
 public:
  virtual ~PackageIO();
  // Validates the whole package; the file is closed again on return.
  virtual base::Result<std::unique_ptr<PackageArchive>> Open(
      const std::string& path) = 0;
  // Writes a new package; an earlier file at the target is replaced only by
  // a complete one.
  virtual base::Status Write(const base::Context& ctx,
                             const std::string& target,
                             const PackageWriteSource& source) = 0;
};

// The file work of an export besides the package itself, and the undoing
// of a failed import in a folder the user chose.
class PackageFiles {
 public:
  virtual ~PackageFiles();
  // "sha256:" and 64 lower-case hex digits of the file's content.
  virtual base::Result<std::string> Sha256(const std::string& path) = 0;
  // The configuration files of an instance folder, relative with "/":
  // "clientsettings.json" when it is a regular file, and every regular file
  // below "Config" that is no launcher file, sorted by bytes.
  virtual base::Result<std::vector<std::string>> CollectConfigs(
      const std::string& instance_dir) = 0;
  // A regular file, not a link; false when it cannot be examined.
  virtual bool IsRegularFile(const std::string& path) = 0;
  // Every path below `dir` ("/"-separated, folders included); nullopt
  // when the folder does not exist.
  virtual base::Result<std::optional<std::set<std::string>>> Snapshot(
      const std::string& dir) = 0;
  // Removes every entry below `dir` that `before` does not name (added
  // folders go with their contents); links are removed, never followed.
  virtual base::Status RemoveAdded(const std::string& dir,
                                   const std::set<std::string>& before) = 0;
};

// What a folder held before an import wrote into it, kept outside the
// folder until the import has ended, so that a start after a crash removes
// only what the import added.
class ImportJournal {
 public:
  struct Entry {
    std::string id;
    std::string directory;
    std::set<std::string> before;  // as PackageFiles::Snapshot gives it
  };
  virtual ~ImportJournal();
  // Stores the entry durably and returns its id.
  virtual base::Result<std::string> Record(
      const std::string& directory, const std::set<std::string>& before) = 0;
  virtual base::Status Forget(std::string_view id) = 0;
  // Every entry an import left; unreadable ones are skipped and logged.
  virtual base::Result<std::vector<Entry>> List() = 0;
};

}  // namespace kestrune::instances
