/*
 * Finds the stock game's data folder, reports what an import would bring, checks a destination and
 * carries out the copy. A source path is made absolute and examined first; inspection and copy
 * then open it and compare the handle with that result, so a folder swapped in between is refused.
 * The name tests near the top serve both the inspection's walk and the copy's policy, so changing
 * one alters the reported totals together with what is copied. Nothing is remembered between
 * calls, so Copy checks its paths again whatever ValidateTarget answered earlier.
 */
#include "internal/platform/instancedirectory/migration.hpp"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "base/path.hpp"
#include "base/text.hpp"
#include "internal/mods/mod_files.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/copy_steps.hpp"
#include "internal/platform/instancedirectory/storage.hpp"

namespace kestrune::platform::instancedirectory {

using confinedfs::Dir;
using confinedfs::Entry;
using confinedfs::IdentityOf;
using confinedfs::SystemError;

namespace {

// Compiled once, when the program starts.
const re2::RE2 kVersionLine(
    R"((?i)(?:vintage story|game version)[^\r\n]{0,80}?\b(?:v)?(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)\b)");

constexpr size_t kLogSample = 256 * 1024;
constexpr size_t kLogHalf = kLogSample / 2;
constexpr int kMatchesPerLog = 20;
constexpr size_t kLogsSampled = 3;
constexpr std::string_view kOverlap = "source and import destination overlap";

// An accepted source path with the lstat taken at that moment. Later steps compare identities
// against `info`, so the two must stay a pair.
struct Root {
  std::string path;
  struct stat info;
};

base::Result<Root> MigrationRoot(const std::string& path) {
  KST_ASSIGN(std::string absolute, base::AbsolutePath(base::TrimSpace(path)));
  KST_ASSIGN(struct stat info,
             RealFolder(absolute,
                        "Vintage Story data root must be a regular directory"));
  return Root{absolute, info};
}

// Relative paths have no leading slash, so one without any slash names an entry directly in the
// root: "Logs" does, "Mods/Logs" does not.
bool IsRootChild(std::string_view rel) {
  return rel.find('/') == std::string_view::npos;
}

// Case is ignored, so "logs" is left out too, but only at the top; a folder of that name further
// down is imported.
bool IsRootExcluded(std::string_view rel) {
  return IsRootChild(rel) && (base::EqualFoldAscii(rel, "Cache") ||
                              base::EqualFoldAscii(rel, "Logs"));
}

bool IsRootSettings(std::string_view rel) {
  return IsRootChild(rel) && base::EqualFoldAscii(rel, "clientsettings.json");
}

// Takes the bare entry name, not the relative path, so markers are recognised at any depth.
bool IsLauncherMarker(std::string_view name) {
  return name == kMarkerName ||
         name.ends_with(filesystem::kInjectionMarkerSuffix);
}

// The root's own path is empty. Adding a slash there would turn "Logs" into "/Logs", and
// IsRootChild would no longer see a top entry.
std::string Join(std::string_view rel, std::string_view name) {
  return rel.empty() ? std::string(name)
                     : std::string(rel) + "/" + std::string(name);
}

// The entries of a sub-folder; empty when it cannot be listed.
std::vector<Entry> ListOrNothing(const Dir& root, std::string_view name) {
  base::Result<Dir> dir = root.OpenDir(name);
  if (!dir) return {};
  base::Result<std::vector<Entry>> entries = dir->List();
  return entries ? std::move(*entries) : std::vector<Entry>{};
}

// A failed lookup counts as no folder, so this can only lower what is reported, not stop the
// inspection.
bool RealFolderBelow(const Dir& root, std::string_view name) {
  base::Result<std::optional<struct stat>> info = root.Examine(name);
  return info && *info && S_ISDIR((*info)->st_mode);
}

// The file whole when it is a regular file of at most `limit` bytes, the
// same one that was listed.
base::Result<std::string> ReadRegularBounded(const Dir& root,
                                             const Entry& entry,
                                             int64_t limit) {
  base::Error refused("file is not a bounded regular file");
  // Checked on the listing first, so an unsuitable entry is not even opened.
  if (!S_ISREG(entry.info.st_mode) || entry.info.st_size > limit) {
    return base::Fail(refused);
  }
  KST_ASSIGN(confinedfs::OpenedFile file, root.OpenRead(entry.name));
  // The name may have come to mean another file since it was listed, so type, identity and size
  // are checked again on the file actually opened.
  if (!S_ISREG(file.info.st_mode) ||
      IdentityOf(file.info) != IdentityOf(entry.info) ||
      file.info.st_size > limit) {
    return base::Fail(refused);
  }
  return confinedfs::ReadAtMost(file.fd.Get(), static_cast<size_t>(limit) + 1,
                                root.Describe(entry.name));
}

// Gives the text in which to look for versions. Any failure here costs only this one log, since
// the caller goes on to the next.
base::Result<std::string> SampleLog(const Dir& logs, const Entry& entry) {
  base::Result<confinedfs::OpenedFile> file = logs.OpenRead(entry.name);
  if (!file || !S_ISREG(file->info.st_mode)) {
    return base::Fail("log is not a regular file");
  }
  std::string label = logs.Describe(entry.name);
  if (static_cast<size_t>(file->info.st_size) <= kLogSample) {
    return confinedfs::ReadAtMost(file->fd.Get(), kLogSample, label);
  }
  // A log of 300000 bytes yields bytes 0 to 131071 and then those from 168928 to the end. As the
  // file is larger than both halves together, they do not overlap.
  KST_ASSIGN(std::string head,
             confinedfs::ReadAtMost(file->fd.Get(), kLogHalf, label));
  // The cast comes before the minus sign because kLogHalf is unsigned and would wrap round if
  // negated directly.
  if (::lseek(file->fd.Get(), -static_cast<off_t>(kLogHalf), SEEK_END) < 0) {
    return base::Fail(SystemError("seek", label, errno));
  }
  KST_ASSIGN(std::string tail,
             confinedfs::ReadAtMost(file->fd.Get(), kLogHalf, label));
  return head + tail;
}

// Fills a candidate from an open root folder. It holds only references, so the folder, sanitiser
// and candidate must outlive it. Run adds to the candidate's counters, so running it twice on the
// same candidate would double them.
class Inspection {
 public:
  Inspection(const Dir& root, const SettingsSanitizer& sanitize,
             instances::MigrationCandidate& candidate)
      : root_(root), sanitize_(sanitize), c_(candidate) {}

  base::Status Run() {
    // Comes first so that an unrelated folder is refused before its whole tree is walked.
    KST_TRY(Recognise());
    for (const char* saves : {"Saves", "SaveGame"}) {
      for (const Entry& e : ListOrNothing(root_, saves)) {
        // A world may be a file or a folder. Hidden names and links do not count.
        bool counted = S_ISDIR(e.info.st_mode) || S_ISREG(e.info.st_mode);
        if (counted && !e.name.starts_with('.')) ++c_.world_count;
      }
    }
    for (const char* mods : {"Mods", "ModsDisabled"}) {
      for (const Entry& e : ListOrNothing(root_, mods)) {
        if (S_ISREG(e.info.st_mode) && mods::IsModFile(e.name)) ++c_.mod_count;
      }
    }
    c_.has_mod_config =
        RealFolderBelow(root_, "ModConfig") || RealFolderBelow(root_, "Config");
    // The top is listed and matched without regard to case, the way the copy recognises settings.
    // They are counted here because Walk leaves them out.
    KST_ASSIGN(std::vector<Entry> top, root_.List());
    for (const Entry& e : top) {
      if (IsRootSettings(e.name)) CountSettings(e);
    }
    return Walk(root_, "");
  }

 private:
  base::Status Recognise() {
    // One of these names is enough, whatever kind of entry it is and even if empty. A lookup that
    // fails ends the inspection instead of passing for a missing entry.
    for (const char* name : {"clientsettings.json", "Saves", "SaveGame", "Mods",
                             "ModsDisabled", "ModConfig", "Config"}) {
      KST_ASSIGN(std::optional<struct stat> found, root_.Examine(name));
      if (found) return base::Ok();
    }
    return base::Fail(
        "directory does not contain recognizable Vintage Story data");
  }

  // Counted only when the import will copy it: readable, at most 8 MiB and
  // accepted by the sanitiser.
  void CountSettings(const Entry& entry) {
    base::Result<std::string> content =
        ReadRegularBounded(root_, entry, filesystem::kClientSettingsLimit);
    if (!content) return;
    // Set before the sanitiser is asked: settings that exist but will not be copied are still
    // reported, with a warning and without adding to the totals.
    c_.has_client_settings = true;
    if (!sanitize_) {
      c_.warnings.push_back(
          "Client settings were skipped because sanitization is unavailable");
    } else if (!sanitize_(*content)) {
      c_.warnings.push_back("Malformed client settings will be skipped");
    } else {
      // This is the size in the source. The copy counts the sanitised bytes it writes, so its
      // total can differ from this one.
      c_.total_bytes += entry.info.st_size;
      ++c_.total_files;
    }
  }

  // Adds up what the copy would take, recursively, with `rel` as the path from the root. Unlike
  // ListOrNothing, a folder that cannot be opened or listed fails the whole inspection, so totals
  // are not silently too small.
  base::Status Walk(const Dir& folder, const std::string& rel) {
    KST_ASSIGN(std::vector<Entry> entries, folder.List());
    for (const Entry& e : entries) {
      std::string child = Join(rel, e.name);
      // Tested before the exclusions, as in the copy, so a top "Logs" that is a link is also named
      // in a warning.
      if (S_ISLNK(e.info.st_mode)) {
        c_.warnings.push_back("Symbolic link will be skipped: " + child);
        continue;
      }
      if (IsRootExcluded(child)) continue;
      if (S_ISDIR(e.info.st_mode)) {
        KST_ASSIGN(Dir sub, folder.OpenDir(e.name));
        KST_TRY(Walk(sub, child));
      } else if (S_ISREG(e.info.st_mode) && !IsRootSettings(child) &&
                 !IsLauncherMarker(e.name)) {
        c_.total_bytes += e.info.st_size;
        ++c_.total_files;
      }
    }
    return base::Ok();
  }

  const Dir& root_;
  const SettingsSanitizer& sanitize_;
  instances::MigrationCandidate& c_;
};

}  // namespace

// Reads each sampled log separately and lets the logs vote, one vote per version and log. A folder
// that cannot be read gives an empty result, not an error.
DetectedVersion DetectGameVersion(const std::string& logs_path) {
  base::Result<Dir> logs = Dir::Open(logs_path);
  if (!logs) return {};
  base::Result<std::vector<Entry>> entries = logs->List();
  if (!entries) return {};
  std::vector<Entry> files;
  for (Entry& e : *entries) {
    if (S_ISREG(e.info.st_mode)) files.push_back(std::move(e));
  }
  // Seconds alone would tie logs written within the same second.
  auto nanos = [](const Entry& e) {
    return static_cast<int64_t>(e.info.st_mtim.tv_sec) * 1'000'000'000 +
           e.info.st_mtim.tv_nsec;
  };
  // Newest first matters twice: it decides which logs survive the cut to three, and which version
  // is seen first and so wins a tie. Equal times keep their listing order.
  std::stable_sort(
      files.begin(), files.end(),
      [&](const Entry& a, const Entry& b) { return nanos(a) > nanos(b); });
  if (files.size() > kLogsSampled) files.resize(kLogsSampled);

  std::vector<std::string> order;     // first seen first
  std::map<std::string, int> counts;  // files naming each version
  for (const Entry& file : files) {
    base::Result<std::string> sample = SampleLog(*logs, file);
    if (!sample) continue;
    std::set<std::string> seen;
    re2::StringPiece input(*sample);
    std::string version;
    // Each match moves `input` past itself, so the search resumes behind it. Repeats of a version
    // use up the limit too: a log whose first 20 matches name one version shows no other.
    for (int i = 0; i < kMatchesPerLog &&
                    re2::RE2::FindAndConsume(&input, kVersionLine, &version);
         ++i) {
      // A version repeated within one log counts once, so a talkative log cannot outvote two
      // others.
      if (!seen.insert(version).second) continue;
      if (counts[version]++ == 0) order.push_back(version);
    }
  }
  DetectedVersion best;
  int best_count = 0;
  for (const std::string& version : order) {
    // Only a higher count replaces the best. If the newest log names 1.20.4 and the two older ones
    // 1.20.3, the counts are 1 and 2 and 1.20.3 wins with "high"; with one log each, the newest
    // log's version stays, with "medium".
    if (counts[version] > best_count) {
      best_count = counts[version];
      best.version = version;
    }
  }
  if (best_count > 0) best.confidence = best_count >= 2 ? "high" : "medium";
  return best;
}

// Only builds the likely path; whether the folder exists is left to Inspect.
std::vector<std::string> MigrationStorage::Discover() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
    std::string trimmed(base::TrimSpace(config));
    // An empty or relative value is passed over in favour of HOME. When it is absolute, HOME is
    // not offered as a second candidate.
    if (trimmed.starts_with('/')) return {trimmed + "/VintagestoryData"};
  }
  if (const char* home = std::getenv("HOME")) {
    std::string trimmed(base::TrimSpace(home));
    if (!trimmed.empty()) return {trimmed + "/.config/VintagestoryData"};
  }
  return {};
}

base::Result<instances::MigrationCandidate> MigrationStorage::Inspect(
    const std::string& path) {
  KST_ASSIGN(Root root, MigrationRoot(path));
  KST_ASSIGN(Dir dir, OpenUnchanged(root.path, root.info,
                                    "Vintage Story data root must be a regular "
                                    "directory"));
  instances::MigrationCandidate candidate;
  candidate.path = root.path;
  candidate.warnings.push_back(
      "Close Vintage Story before importing this data");
  KST_TRY(Inspection(dir, sanitize_, candidate).Run());
  // The logs serve to find the version although they are never imported. Without any, both fields
  // stay empty and the inspection still succeeds.
  DetectedVersion version = DetectGameVersion(root.path + "/Logs");
  candidate.detected_game_version = version.version;
  candidate.version_confidence = version.confidence;
  return candidate;
}

// Works on a destination that need not exist yet. The comparison of path texts comes first; the
// checks on real folders after it catch overlaps that links hide from the text.
base::Status MigrationStorage::ValidateTarget(const std::string& source,
                                              const std::string& target) {
  KST_ASSIGN(Root root, MigrationRoot(source));
  KST_ASSIGN(std::string destination,
             base::AbsolutePath(base::TrimSpace(target)));
  if (base::PathsOverlap(root.path, destination)) {
    return base::Fail(std::string(kOverlap));
  }
  // The nearest folder that exists is where the new folder will be made.
  std::string existing = destination;
  struct stat info;
  // For "/data/new/inst" with only "/data" present, this tries all three and stops at "/data".
  // Errors other than a missing entry, such as a denied search, end the check because nothing can
  // be concluded from them.
  while (::stat(existing.c_str(), &info) != 0) {
    if (errno != ENOENT)
      return base::Fail(SystemError("stat", existing, errno));
    if (existing == "/") return base::Ok();
    size_t slash = existing.find_last_of('/');
    // The slash of "/data" is at position 0, and cutting there would leave an empty path instead
    // of the root.
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  KST_ASSIGN(bool above, AncestorIs(root.path, IdentityOf(info)));
  if (IdentityOf(info) == IdentityOf(root.info) || above) {
    return base::Fail(std::string(kOverlap));
  }
  // A link on the way may also lead into the source itself.
  char* real_existing = ::realpath(existing.c_str(), nullptr);
  char* real_root = ::realpath(root.path.c_str(), nullptr);
  bool inside = real_existing != nullptr && real_root != nullptr &&
                base::PathsOverlap(real_root, real_existing);
  // realpath allocated both strings, so they are freed only after the comparison has used them.
  // Freeing null is allowed, which covers a path that could not be resolved.
  std::free(real_existing);
  std::free(real_root);
  if (inside) return base::Fail(std::string(kOverlap));
  return base::Ok();
}

// Needs an existing destination folder, unlike ValidateTarget. `result` is filled while the copy
// runs, so after a failure it still tells what had been copied and skipped.
base::Status MigrationStorage::Copy(
    const base::Context& ctx, const std::string& source,
    const std::string& destination,
    const instances::MigrationProgressFunc& progress,
    instances::MigrationCopyResult& result) {
  KST_ASSIGN(Root root, MigrationRoot(source));
  KST_ASSIGN(std::string target, base::AbsolutePath(destination));
  base::Result<struct stat> target_info =
      RealFolder(target, "import destination is not a regular directory");
  if (!target_info)
    return base::Fail("import destination is not a regular directory");
  // Looks in both directions by folder identity, so a source or destination reached through a link
  // is recognised even if the path texts have nothing in common.
  KST_ASSIGN(bool target_above,
             AncestorIs(root.path, IdentityOf(*target_info)));
  KST_ASSIGN(bool source_above, AncestorIs(target, IdentityOf(root.info)));
  if (base::PathsOverlap(root.path, target) || target_above || source_above) {
    return base::Fail(std::string(kOverlap));
  }
  constexpr std::string_view kChanged =
      "source or import destination changed while import started";
  KST_ASSIGN(Dir from, OpenUnchanged(root.path, root.info, kChanged));
  KST_ASSIGN(Dir to, OpenUnchanged(target, *target_info, kChanged));

  // Shared by ordinary files and sanitised settings, so both enter the same running totals.
  // `progress` may be empty and otherwise receives totals, not the size of the latest file.
  auto counted = [&](int64_t bytes) {
    result.bytes += bytes;
    ++result.files;
    if (progress) progress({result.bytes, result.files});
  };
  confinedfs::TreeCopy policy;
  policy.check_unchanged_after = true;
  policy.file_changed = "source file changed during import";
  policy.folder_changed =
      "source directory changed or overlaps the destination";
  policy.overlap = policy.folder_changed;
  policy.destination_not_folder = "clone directory contains a symbolic link";
  policy.decide =
      [&](std::string_view rel,
          const Entry& entry) -> base::Result<confinedfs::Disposition> {
    // Links must be dealt with before the type test further down, which would report them as
    // non-regular files.
    if (S_ISLNK(entry.info.st_mode)) {
      result.warnings.push_back("Skipped symbolic link: " + std::string(rel));
      return confinedfs::Disposition::kSkip;
    }
    if (IsRootExcluded(rel) || IsLauncherMarker(entry.name)) {
      return confinedfs::Disposition::kSkip;
    }
    if (!S_ISDIR(entry.info.st_mode) && !S_ISREG(entry.info.st_mode)) {
      result.warnings.push_back("Skipped non-regular file: " +
                                std::string(rel));
      return confinedfs::Disposition::kSkip;
    }
    return confinedfs::Disposition::kCopy;
  };
  policy.copy_special = [&](std::string_view rel, const Entry& entry,
                            const Dir& from_folder,
                            const Dir& to_folder) -> base::Result<bool> {
    // False hands the file back to the ordinary copy; true means it has been dealt with, including
    // when it was skipped.
    if (!IsRootSettings(rel)) return false;
    base::Result<int64_t> copied =
        sanitize_ ? CopySanitizedSettings(
                        ctx, from_folder, to_folder, entry, sanitize_,
                        {.changed = "client settings changed during import",
                         .too_large = "client settings are too large",
                         .grown = "client settings changed during import"})
                  : base::Result<int64_t>(
                        base::Fail("client settings sanitizer is unavailable"));
    if (!copied) {
      // Cancellation must stop the import. Any other trouble with the settings, a missing
      // sanitiser included, costs only this file and leaves a warning.
      if (base::IsCancellation(copied.error()))
        return base::Fail(copied.error());
      result.warnings.push_back("Skipped malformed client settings");
      return true;
    }
    counted(*copied);
    return true;
  };
  policy.on_step = [this](int64_t) {
    if (after_step_) after_step_();
    return base::Ok();
  };
  policy.on_file = [&](std::string_view, const Entry&, int64_t bytes) {
    counted(bytes);
    return base::Ok();
  };
  return confinedfs::CopyTree(ctx, from, to, policy);
}

}  // namespace kestrune::platform::instancedirectory
