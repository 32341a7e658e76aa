// The file-system side of a snapshot besides the store's layout: the copy of
// an instance folder into a snapshot's data/ (through the confined tree
// copy, so no link is ever followed), the sizes of single files and the
// check that an instance folder may be copied at all. Stateless apart from
// the data folder; calls may run at once.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/snapshots/ports.hpp"

namespace kestrune::platform::snapshots {

namespace domain = ::kestrune::snapshots;

inline constexpr std::string_view kLinkRefused =
    "instance data contains a symbolic link and cannot be snapshotted";
inline constexpr std::string_view kSpecialRefused =
    "instance data contains a non-regular file and cannot be snapshotted";

// The restore's journal in an instance folder.
inline constexpr std::string_view kRestoreJournalName =
    ".kestrune-restore.json";

// The texts of the refusals of a tree copy.
struct CopyRefusals {
  std::string_view link;
  std::string_view special;
  std::string_view settings_changed;
  std::string_view settings_too_large;
};

// Copies the tree below `from` into `to`, leaving out the instance marker,
// the credential-injection markers, the restore journal and what `skip`
// names (by the path below `from`); sanitises every client-settings file;
// a link or special file fails the copy. Returns the bytes copied.
base::Result<int64_t> CopyInstanceTree(
    const base::Context& ctx, const confinedfs::Dir& from,
    const confinedfs::Dir& to,
    const std::function<bool(std::string_view rel)>& skip,
    const domain::ProgressFunc& progress,
    const domain::ClientSettingsSanitizer& sanitize,
    const CopyRefusals& refusals);

class SnapshotFiles final : public domain::DataFiles {
 public:
  explicit SnapshotFiles(std::string data_root)
      : data_root_(std::move(data_root)) {}

  base::Status CheckSource(std::string_view source) const override;
  // Worlds are the folders in the source's SaveGame whose names do not
  // begin with "."; counted before the copy.
  base::Result<domain::CopyResult> Copy(
      const base::Context& ctx, std::string_view source,
      std::string_view target, const std::set<std::string>& skip,
      const domain::ProgressFunc& progress,
      const domain::ClientSettingsSanitizer& sanitize) override;
  std::optional<int64_t> FileSize(std::string_view path) const override;
  std::optional<std::string> Absolute(std::string_view path) const override;

 private:
  std::string data_root_;
};

// The folders in `folder` whose names do not begin with "."; 0 when it
// cannot be read.
int CountWorlds(const std::string& folder);

}  // namespace kestrune::platform::snapshots
