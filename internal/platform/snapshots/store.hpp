// The snapshot store: every instance snapshot as a folder under one root,
// {root}/{instance id}/{snapshot id}/ with manifest.json and data/, and
// staging folders ".tmp-*" beside them while a snapshot is assembled. It is
// the only code that knows this layout. It keeps no state besides the
// root, takes no lock and may be called from any thread; callers serialise
// changes to one instance.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/snapshots/ports.hpp"

namespace kestrune::platform::snapshots {

namespace domain = ::kestrune::snapshots;

inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kDataFolder = "data";
inline constexpr std::string_view kStagingPrefix = ".tmp-";

// The manifest's file form: keys in a fixed order, empty optional values
// left out, two-blank indentation and a line feed.
std::string EncodeManifest(const domain::Manifest& manifest);
// Decodes and checks a manifest text; the checks' failures are plain
// errors ("unsupported snapshot format version", ...).
base::Result<domain::Manifest> DecodeManifest(std::string_view text);

class Store final : public domain::Storage {
 public:
  // `root` is made absolute and clean.
  explicit Store(std::string root);

  const std::string& Root() const { return root_; }

  // The instance's snapshot folder, not created.
  base::Result<std::string> InstancePath(std::string_view instance_id) const;
  // The same folder, created (0700, with parents) when missing.
  base::Result<std::string> InstanceDir(std::string_view instance_id) const;

  base::Result<std::string> SnapshotDir(
      std::string_view instance_id,
      std::string_view snapshot_id) const override;
  std::string DataDir(std::string_view folder) const override;
  base::Result<std::string> TempDir(std::string_view instance_id) override;
  base::Result<std::vector<domain::InstanceSnapshot>> List(
      const base::Context& ctx, std::string_view instance_id) override;
  base::Result<domain::Manifest> ReadManifest(std::string_view folder) override;
  base::Status WriteManifest(std::string_view folder,
                             const domain::Manifest& manifest) override;
  base::Status Remove(std::string_view instance_id,
                      std::string_view snapshot_id) override;
  base::Result<int64_t> Size(std::string_view folder) override;
  // Flushes the staging folder's file system (syncfs), renames it to the
  // final name without replacing anything, and flushes the parent folder,
  // so a snapshot's name never reaches the disk before its content.
  base::Status Commit(std::string_view staging,
                      std::string_view final_dir) override;
  base::Status Discard(std::string_view staging) override;
  bool HasDataFile(std::string_view folder, std::string_view data_subfolder,
                   std::string_view name) const override;

  // Removes the staging folders a killed run left behind, in every
  // instance's snapshot folder. Failures are logged; start-up goes on.
  void RemoveStagingLeftovers() const;

 private:
  std::string root_;
};

// The check of one id: trimmed, and refused when empty, "." or "..", with
// a "/" or "\", or with a drive prefix (a letter and ":"): VALIDATION_ERROR
// "Invalid snapshot identifier".
base::Result<std::string> SafeSegment(std::string_view text);

}  // namespace kestrune::platform::snapshots
