// The shared store of downloaded mod releases on disk:
// {root}/{mod id}/{release id}/ holds "metadata.json" (the record) and the
// release file. Ids are single path segments; records are replaced whole
// through an atomic rename, so a reader sees the old or the new record and
// the store needs no lock of its own. Walks never follow a link, and a
// record that cannot be trusted is skipped with a warning rather than
// followed. Callers order concurrent writers of one release.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/ports.hpp"

namespace kestrune::platform::modstorage {

inline constexpr std::string_view kMetadataFile = "metadata.json";
inline constexpr int kSchemaVersion = 1;

// The record file's form: keys in a fixed order, empty optional texts left
// out, null tags and game versions kept apart from empty ones, two-blank
// indentation and no final line feed. `file_path` is written as given.
std::string EncodeMetadata(const mods::DownloadedMod& mod);
// Decodes a record file; "Unsupported downloaded mod metadata" unless its
// schema version is 1.
base::Result<mods::DownloadedMod> DecodeMetadata(std::string_view text);

// One id as a folder name: trimmed, and refused when empty, "." or "..",
// with a "/" or "\", or with a drive prefix (a letter and ":"):
// VALIDATION_ERROR "Invalid mod identifier".
base::Result<std::string> SafeSegment(std::string_view text);

class Store final : public mods::DownloadedStore {
 public:
  // `root` is made absolute and clean; nothing is created until a record
  // is saved.
  explicit Store(std::string root);

  const std::string& Root() const { return root_; }

  // Removes the release folder with everything in it; the mod folder
  // stays. A release that is not there is no failure.
  base::Status Delete(const base::Context& ctx, std::string_view mod_id,
                      std::string_view release_id) override;
  // Where the release file lies: {root}/{mod}/{release}/ and the name's last
  // element ("/" and "\" both split). INVALID_MOD_FILE "Invalid mod file
  // name" or "Unsupported mod file type" (other than .zip, .cs, .dll).
  base::Result<std::string> FilePath(std::string_view mod_id,
                                     std::string_view release_id,
                                     std::string_view file_name) override;
  // MOD_VERSION_NOT_FOUND "Downloaded mod version not found" when the
  // record is missing; the read or decode error when it is unreadable.
  base::Result<mods::DownloadedMod> Get(const base::Context& ctx,
                                        std::string_view mod_id,
                                        std::string_view release_id) override;
  // Every readable record at any depth, in byte order of the folder names,
  // with absolute file paths. A missing root is an empty store.
  base::Result<std::vector<mods::DownloadedMod>> List(
      const base::Context& ctx) override;
  // Writes the record (0600) under its ids, a file path inside the store
  // stored relative to it.
  base::Status Save(const base::Context& ctx,
                    const mods::DownloadedMod& mod) override;

  // After the data folder moved from `old_data_root`: records whose stored
  // path begins with "<old_data_root>/cache/mods/" (byte for byte) keep the
  // rest of it, relative to this store.
  base::Status RelocateOldRoot(const base::Context& ctx,
                               std::string_view old_data_root);

 private:
  base::Result<std::string> ReleaseFolder(std::string_view mod_id,
                                          std::string_view release_id) const;
  base::Status Write(const mods::DownloadedMod& mod);

  std::string root_;
};

}  // namespace kestrune::platform::modstorage
