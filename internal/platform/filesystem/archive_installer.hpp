// Puts a game version into its version folder from a ZIP archive, a
// gzip-compressed tar archive or an unpacked game folder. The source is
// unpacked into "<target>.partial" (removed again on every failed exit),
// every entry that would land outside it, every link and every special
// file is refused, the game executable is found, and only then the staging
// folder replaces the target. Stateless; each Install runs on its caller's
// thread, one entry at a time, and sees cancellation between entries.
#pragma once

#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::platform::filesystem {

class ArchiveInstaller final : public versions::LocalInstaller {
 public:
  // With a relative path: that file inside `dir` (it may not leave it).
  // Without: the first file named "vintagestory" or "vintagestory.exe" (any
  // case), walking depth first with names in byte order.
  base::Result<std::string> FindExecutable(
      const std::string& dir, const std::string& relative_path) override;

  // The executable inside the target (made executable) and the installed
  // size. Progress reports (copied, total) follow every read.
  base::Result<versions::InstalledFiles> Install(
      const base::Context& ctx, const std::string& source,
      const std::string& target, const std::string& executable_relative_path,
      const std::string& expected_sha256,
      const versions::ProgressFunc& progress) override;
};

// The lower-case hexadecimal SHA-256 of a file, read in 128 KiB chunks with
// the context checked before each.
base::Result<std::string> FileSha256(const base::Context& ctx,
                                     const std::string& path);

// Where an archive entry lands under `root`: "/" and "\" both separate, a
// leading separator is dropped, and a result outside the root is refused
// with "unsafe archive path: <name>".
base::Result<std::string> SafeArchiveDestination(const std::string& root,
                                                 std::string_view name);

}  // namespace kestrune::platform::filesystem
