// The ports through which the version services reach files, the catalog,
// the free-space probe and the mutation gate. Each is implemented outside
// this package; the composition root picks the implementations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::versions {

// The official catalog's entries for this platform, newest first.
class Catalog {
 public:
  virtual ~Catalog();
  virtual base::Result<std::vector<AvailableGameVersion>> List(
      const base::Context& ctx) = 0;
};

// Called with the bytes written so far and the expected total, on the
// thread that runs the install.
using ProgressFunc = std::function<void(int64_t done, int64_t total)>;

// What an installer leaves in the target folder.
struct InstalledFiles {
  std::string executable_path;  // inside the target
  int64_t size_bytes = 0;
};

// Unpacks an archive or copies a folder into a version folder.
class LocalInstaller {
 public:
  virtual ~LocalInstaller();
  // The game executable inside `dir`: `relative_path` when given, else the
  // first file named "vintagestory" or "vintagestory.exe" (any case) in
  // walk order.
  virtual base::Result<std::string> FindExecutable(
      const std::string& dir, const std::string& relative_path) = 0;
  // Replaces `target` with the content of `source`; checks the SHA-256 of
  // the source first when `expected_sha256` is not empty. A cancellation
  // returns the context's error.
  virtual base::Result<InstalledFiles> Install(
      const base::Context& ctx, const std::string& source,
      const std::string& target, const std::string& executable_relative_path,
      const std::string& expected_sha256, const ProgressFunc& progress) = 0;
};

// Turns a downloaded distribution file into a version folder.
class PackageInstaller {
 public:
  virtual ~PackageInstaller();
  virtual base::Result<InstalledFiles> Install(
      const base::Context& ctx, const std::string& download_path,
      const std::string& target, const ProgressFunc& progress) = 0;
};

// The layout of version folders and downloads under the data folder, and
// every deletion of version files. Refusals are AppErrors; file-system
// failures are plain errors.
class Filesystem {
 public:
  virtual ~Filesystem();
  virtual std::string DownloadPath(std::string_view filename) const = 0;
  virtual std::string VersionPath(std::string_view id) const = 0;
  virtual bool ExecutableExists(const std::string& path) const = 0;
  virtual base::Status MakeExecutable(const std::string& path) const = 0;
  virtual base::Status WriteMarker(const std::string& dir,
                                   std::string_view id) const = 0;
  // Removes "<path>.partial", then the path; missing files are no failure.
  virtual base::Status RemoveDownload(const std::string& path) const = 0;
  // Removes `dir` only when it is the version path of `id`.
  virtual base::Status RemoveInstallTarget(const std::string& dir,
                                           std::string_view id) const = 0;
  // Removes an installed version's folder after the ownership checks.
  virtual base::Status RemoveVersion(const std::string& dir,
                                     std::string_view id) const = 0;
  virtual base::Status RemoveVersionsRootIfEmpty(
      const std::string& removed_dir) const = 0;
};

// Free bytes available to this user on the volume of a path.
class DiskSpace {
 public:
  virtual ~DiskSpace();
  virtual base::Result<int64_t> Available(const std::string& path) const = 0;
};

}  // namespace kestrune::versions
