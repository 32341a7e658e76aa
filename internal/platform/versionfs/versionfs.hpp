// The layout of game versions under the data folder and every deletion of
// version files. Paths handed in from the database or the user never make
// it delete a folder the launcher does not own: removals need the folder
// to lie inside the data folder (reached without links) and to carry the
// version marker with the same ID, and never follow links inside it.
//
//   <root>/downloads/<file>            catalog downloads (and "<file>.partial")
//   <root>/versions/<safe segment>     one folder per installed version
//   <root>/versions/<segment>/.kestrune-version   the ID's bytes, 0600
//
// Holds only the root; no lock. Creates no folder.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::platform::versionfs {

inline constexpr char kMarkerFile[] = ".kestrune-version";
inline constexpr char kVersionsFolder[] = "versions";
inline constexpr char kDownloadsFolder[] = "downloads";

// The folder name of a version ID: the ID itself when it is a plain name
// (ASCII letters, digits, "-", "." and "_"; not ".", "..", a device name,
// ending in "." or in ".partial"), else "~" and its bytes in unpadded
// URL-safe Base64.
std::string SafeSegment(std::string_view id);

class Filesystem final : public versions::Filesystem {
 public:
  explicit Filesystem(std::string root);

  std::string DownloadPath(std::string_view filename) const override;
  std::string VersionPath(std::string_view id) const override;
  bool ExecutableExists(const std::string& path) const override;
  base::Status MakeExecutable(const std::string& path) const override;
  base::Status WriteMarker(const std::string& dir,
                           std::string_view id) const override;
  base::Status RemoveDownload(const std::string& path) const override;
  base::Status RemoveInstallTarget(const std::string& dir,
                                   std::string_view id) const override;
  // Also fails, with a system error, while a process runs from inside the
  // folder or has it (or a folder in it) as its working folder.
  base::Status RemoveVersion(const std::string& dir,
                             std::string_view id) const override;
  base::Status RemoveVersionsRootIfEmpty(
      const std::string& removed_dir) const override;

  // At start-up, when no install runs: removes the install staging folders
  // "<segment>.partial" and version folders whose marker names an ID
  // outside `recorded` (a kill between unpacking and saving the record).
  // Partial downloads stay: a later install resumes them. One log line
  // each; a failure is logged and the sweep goes on.
  void SweepLeftovers(const std::set<std::string>& recorded) const;

 private:
  std::string root_;
};

}  // namespace kestrune::platform::versionfs
