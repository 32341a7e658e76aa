/*
 * Tidies the direct subfolders of the instances folder, judging each by its name, the set of owned
 * paths and its marker file. SweepInstanceFolders gathers the folders first, then passes staged
 * deletions to SweepStaged, which restores or removes them, and unowned folders without a leading
 * dot to SweepUnowned, which removes only those without content. Failures are logged and not
 * returned, so one stubborn folder does not stop the others.
 */
#include "internal/platform/instancedirectory/sweep.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "internal/platform/instancedirectory/removal.hpp"

namespace kestrune::platform::instancedirectory {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagedInfix = ".kestrune-delete-";
constexpr size_t kStagedSuffixLength = 26;

// "<name>" of a staged deletion ".<name>.kestrune-delete-<26 chars>".
std::optional<std::string> StagedOriginal(const std::string& entry) {
  if (!entry.starts_with('.')) return std::nullopt;
  // The last infix counts, so a name that itself contains the infix survives. For
  // ".foo.kestrune-delete-" plus 26 characters the infix is at 4, 47 - 4 - 17 leaves 26, and
  // substr(1, 3) gives "foo". A position below 2 would mean an empty name.
  const size_t infix = entry.rfind(kStagedInfix);
  if (infix == std::string::npos || infix < 2 ||
      entry.size() - infix - kStagedInfix.size() != kStagedSuffixLength) {
    return std::nullopt;
  }
  return entry.substr(1, infix - 1);
}

// Only the marker and empty folders: what an allocation makes.
bool HoldsOnlyAllocation(const fs::path& dir, std::string_view marker) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; it != end;
       it.increment(ec)) {
    if (ec) return false;
    const fs::directory_entry& entry = *it;
    // Tested before is_directory, which follows links and would pass a linked folder as an empty
    // one.
    if (entry.is_symlink(ec)) return false;
    if (entry.is_directory(ec)) continue;
    // The marker counts only directly in the folder; a file of that name further down is content.
    if (it.depth() != 0 || entry.path().filename() != marker) return false;
  }
  // A failed open or step ends the loop with the error set, so a folder that cannot be read
  // completely counts as holding content and is kept.
  return !ec;
}

void SweepStaged(const fs::path& staged, const fs::path& original,
                 const std::set<std::string>& owned,
                 const std::string& data_root, std::string_view marker) {
  std::error_code ec;
  if (owned.contains(original.string())) {
    // Both folders exist, so neither is touched.
    if (fs::exists(original, ec)) return;
    fs::rename(staged, original, ec);
    if (ec) {
      base::log::Warn("could not restore a staged instance folder",
                      {{"path", staged.string()}, {"error", ec.message()}});
      return;
    }
    base::log::Warn("restored an instance folder a killed deletion moved aside",
                    {{"path", original.string()}});
    return;
  }
  if (base::Status removed = SafeRemoveAll(staged.string(), data_root, marker);
      !removed) {
    base::log::Warn("could not remove a staged instance folder",
                    {{"path", staged.string()}, {"error", removed.error()}});
    return;
  }
  base::log::Warn("removed an instance folder a killed deletion left",
                  {{"path", staged.string()}});
}

void SweepUnowned(const fs::path& dir, const std::string& data_root,
                  std::string_view marker) {
  std::error_code ec;
  // Without a marker the folder is not the launcher's and is left without a log line.
  if (!fs::is_regular_file(dir / marker, ec)) return;
  if (!HoldsOnlyAllocation(dir, marker)) {
    base::log::Warn("kept an instance folder no instance owns",
                    {{"path", dir.string()}});
    return;
  }
  if (base::Status removed = SafeRemoveAll(dir.string(), data_root, marker);
      !removed) {
    base::log::Warn("could not remove an empty instance folder",
                    {{"path", dir.string()}, {"error", removed.error()}});
    return;
  }
  base::log::Warn("removed an empty instance folder a killed creation left",
                  {{"path", dir.string()}});
}

}  // namespace

void SweepInstanceFolders(const std::string& instances_dir,
                          const std::string& data_root,
                          const std::set<std::string>& owned,
                          std::string_view marker_name) {
  std::error_code ec;
  // Collected before any work, since the sweep renames and removes entries of the very folder
  // being listed. A missing instances folder gives an empty list.
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(instances_dir, ec)) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      entries.push_back(entry.path());
    }
  }
  for (const fs::path& path : entries) {
    const std::string name = path.filename().string();
    // Other names with a leading dot are left alone. Ownership is a comparison of path text, so
    // the owned paths must be spelled as instances_dir joined with the name.
    if (std::optional<std::string> original = StagedOriginal(name)) {
      SweepStaged(path, path.parent_path() / *original, owned, data_root,
                  marker_name);
    } else if (!name.starts_with('.') && !owned.contains(path.string())) {
      SweepUnowned(path, data_root, marker_name);
    }
  }
}

}  // namespace kestrune::platform::instancedirectory
