#include "internal/platform/dataroot/manager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/dataroot/files.hpp"
#include "internal/platform/dataroot/process.hpp"
#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::dataroot {

namespace {

// The folders a data folder holds besides its database, removed from an old
// data folder once the move has finished.
constexpr const char* kLauncherFolders[] = {
    "versions", "instances", "downloads", "cache",  "security",
    "updates",  "logs",      "backups",   "webview"};

base::Result<std::string> DefaultHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return files::Join(config, "kestrune");
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return base::Fail("neither $XDG_CONFIG_HOME nor $HOME is defined");
  }
  return files::Join(files::Join(home, ".config"), "kestrune");
}

base::Error RelocationFailed(const base::Error& err) {
  return base::Error(
      fmt::format("data folder relocation failed: {}", err.Text()));
}

}  // namespace

bool IsExcludedName(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      kPointerFile,      kPendingFile,         kPreviousFile,
      kErrorFile,        "kestrune.db",        "kestrune.db-wal",
      "kestrune.db-shm", "kestrune.db-journal"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

base::Result<Manager> Manager::New() {
  KST_ASSIGN(std::string home, DefaultHome());
  return Manager(std::move(home), RelaunchApplication);
}

Manager::Manager(std::string home, RelaunchFunc relaunch)
    : home_(std::move(home)), relaunch_(std::move(relaunch)) {}

std::string Manager::PathOf(const char* name) const {
  return files::Join(home_, name);
}

base::Result<std::string> Manager::Current() const {
  KST_ASSIGN(std::string pointer, ReadPointer());
  return pointer.empty() ? home_ : pointer;
}

// The pointer as written, or "" when there is none. Only an absolute path
// is usable: a relative one would resolve against whatever the working
// folder is and start on a new, empty data folder.
base::Result<std::string> Manager::ReadPointer() const {
  base::Result<std::string> pointer = files::ReadTrimmed(PathOf(kPointerFile));
  if (!pointer) return base::Fail(PointerError(pointer.error().Text()));
  if (pointer->find('\0') != std::string::npos) {
    return base::Fail(PointerError("it holds a NUL byte"));
  }
  if (!pointer->empty() && !pointer->starts_with('/')) {
    return base::Fail(PointerError(
        fmt::format("{} is not an absolute path", base::Quote(*pointer))));
  }
  return pointer;
}

base::Error Manager::PointerError(std::string_view why) const {
  return base::Error(fmt::format(
      "the {} file in {} does not name a usable data folder ({}); correct or "
      "remove it",
      base::Quote(kPointerFile), base::Quote(home_), why));
}

base::Result<std::string> Manager::ReadError() const {
  return files::ReadTrimmed(PathOf(kErrorFile));
}

base::Status Manager::ClearError() const {
  return files::Remove(PathOf(kErrorFile));
}

base::Result<std::optional<Marker>> Manager::Pending() const {
  KST_ASSIGN(std::optional<std::string> text,
             files::ReadExact(PathOf(kPendingFile)));
  if (!text) return std::optional<Marker>();
  auto marker = DecodeMarker(base::TrimSpace(*text));
  if (!marker)
    return base::Fail(
        base::Wrap(marker.error(), "parse pending data root marker"));
  return std::optional<Marker>(std::move(*marker));
}

base::Status Manager::WriteMarker(const char* name,
                                  const std::string& text) const {
  return files::WriteAtomic(PathOf(name), text);
}

base::Status Manager::WritePending(const Marker& marker) const {
  return WriteMarker(kPendingFile, EncodeMarker(marker));
}

base::Status Manager::ClearPending() const {
  base::Status status = files::Remove(PathOf(kPendingFile));
  if (!status) {
    base::log::Warn("could not clear the relocation marker",
                    {{"error", status.error()}});
  }
  return status;
}

base::Status Manager::WriteError(const std::string& text) const {
  base::Status status = WriteMarker(kErrorFile, text);
  if (!status) {
    base::log::Warn("could not persist the data folder relocation error",
                    {{"error", status.error()}});
  }
  return status;
}

base::Status Manager::Relaunch() const {
  if (!relaunch_) return base::Fail("no relaunch function is configured");
  return relaunch_();
}

base::Status Manager::CleanRelocationTarget(const Marker& marker) const {
  if (!marker.copy_target.empty()) return files::RemoveAll(marker.copy_target);
  if (marker.target_created) return files::RemoveAll(marker.to);
  std::error_code ec;
  std::filesystem::directory_iterator it(marker.to, ec);
  if (ec == std::errc::no_such_file_or_directory) return base::Ok();
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    KST_TRY(files::RemoveAll(it->path().string()));
  }
  if (ec)
    return base::Fail(securefs::ErrnoError("list", marker.to, ec.value()));
  return base::Ok();
}

std::optional<pid_t> Manager::MovingLauncher() const {
  auto pending = Pending();
  if (!pending || !*pending) return std::nullopt;
  const Marker& marker = **pending;
  if (marker.phase != kPhaseFinalize || marker.source_pid <= 0 ||
      marker.source_pid == getpid()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(marker.source_pid);
}

base::Result<std::string> Manager::PrepareStartup() const {
  KST_TRY(securefs::MakeDirs(home_));
  RemoveInterruptedMarkerWrites();
  KST_ASSIGN(std::optional<Marker> pending, Pending());
  KST_ASSIGN(std::string current, Current());
  if (pending) {
    Marker marker = *pending;
    if (marker.phase == kPhaseCopy) {
      KST_TRY(CleanRelocationTarget(marker));
      KST_TRY(ClearPending());
    } else if (marker.phase == kPhaseFinalize) {
      base::Status finished = FinishPending(marker);
      if (finished) return marker.to;
      base::Error err = finished.error();
      if (marker.committed) {
        (void)WriteError(RelocationFailed(err).Text());
        return base::Fail(err);
      }
      (void)RollBack(marker, err);
    } else {
      (void)ClearPending();
    }
  }
  return ValidatePointerTarget(current);
}

// A marker write killed half-way leaves its temporary file beside the
// markers; only this process writes there, so any such file is stale.
void Manager::RemoveInterruptedMarkerWrites() const {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(home_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with(atomicfile::kTempPrefix)) {
      (void)files::Remove(it->path().string());
    }
  }
}

// The marker is turned back into a "copy" marker before anything is deleted:
// should the removal stop half-way, the next start sees a copy to discard,
// never a finished copy to commit. When the marker cannot be rewritten (a
// full disk, say), it is removed instead: a staging folder that no marker
// names is only litter, while a "finalize" marker beside a half-deleted or
// outdated copy would be committed.
base::Status Manager::DisarmPending(const Marker& marker) const {
  Marker copy_phase = marker;
  copy_phase.phase = kPhaseCopy;
  copy_phase.source_pid = 0;
  if (WritePending(copy_phase)) return base::Ok();
  return ClearPending();
}

// Undoes a move that never committed.
base::Status Manager::RollBack(const Marker& marker,
                               const base::Error& why) const {
  base::Status status = DisarmPending(marker);
  if (status) status = CleanRelocationTarget(marker);
  if (status) status = ClearPending();
  (void)WriteError(RelocationFailed(why).Text());
  return status;
}

base::Result<std::string> Manager::ValidatePointerTarget(
    const std::string& current) const {
  KST_ASSIGN(std::string pointer, ReadPointer());
  if (!pointer.empty()) {
    KST_ASSIGN(auto st, files::Examine(pointer));
    if (!st) {
      return base::Fail(fmt::format(
          "the data folder {} does not exist; restore it or correct the {} "
          "file in {}",
          base::Quote(pointer), base::Quote(kPointerFile), base::Quote(home_)));
    }
    // A link to a folder is a folder the user chose; anything else is not.
    struct stat target;
    if (stat(pointer.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      return base::Fail(PointerError(
          fmt::format("{} is not a folder", base::Quote(pointer))));
    }
  }
  return current;
}

base::Status Manager::FinishPending(Marker& marker) const {
  if (marker.source_pid > 0 && !InstanceLockHeld() &&
      !WaitForProcessExit(static_cast<pid_t>(marker.source_pid), exit_wait_) &&
      !marker.committed) {
    // The old launcher may still write its database: copying it now could
    // take a torn file, so the move is given up and the old folder kept.
    return base::Fail(
        "the previous launcher did not exit; the move was cancelled");
  }
  KST_ASSIGN(auto from_st, files::Examine(marker.from));
  if (!from_st)
    return base::Fail(securefs::ErrnoError("lstat", marker.from, ENOENT));

  std::string source = marker.CopyTarget();
  if (!marker.copy_target.empty()) {
    KST_ASSIGN(auto staged, files::Examine(marker.copy_target));
    if (!staged) {
      KST_ASSIGN(bool owned, RelocationTargetOwned(marker.to, marker.owner_file,
                                                   marker.copy_target));
      KST_ASSIGN(std::string current, Current());
      if (!owned && base::CleanPath(current) != base::CleanPath(marker.to)) {
        return base::Fail("the staged data folder copy is missing");
      }
      source = marker.to;
      marker.committed = true;
    }
  }

  std::string db = files::Join(marker.from, kDatabaseFile);
  KST_ASSIGN(auto db_st, files::Examine(db));
  if (!db_st) {
    return base::Fail(fmt::format(
        "the database is missing in the previous data folder {}; the move was "
        "cancelled to avoid data loss",
        base::Quote(marker.from)));
  }
  // A journal left in the copy from an earlier attempt would be replayed onto
  // a database it does not belong to; only the old folder's own journal (a
  // transaction the old process never finished) may travel with it.
  for (const char* name : kDatabaseFiles) {
    KST_TRY(files::Remove(files::Join(source, name)));
  }
  for (const char* name : kDatabaseFiles) {
    std::string from_file = files::Join(marker.from, name);
    KST_ASSIGN(auto st, files::Examine(from_file));
    if (!st) continue;
    KST_TRY(files::CopyFileSynced(from_file, files::Join(source, name)));
  }

  if (base::CleanPath(source) != base::CleanPath(marker.to)) {
    KST_TRY(files::Remove(marker.to));
    if (rename(source.c_str(), marker.to.c_str()) != 0) {
      int err = errno;
      if (!marker.target_created) (void)securefs::MakeDirs(marker.to);
      return base::Fail(securefs::ErrnoError("rename", source, err));
    }
    marker.committed = true;
    KST_TRY(WritePending(marker));
  }
  KST_TRY(WriteMarker(kPointerFile, marker.to));
  KST_TRY(WriteMarker(kPreviousFile, marker.from));
  if (!marker.owner_file.empty()) {
    base::Status removed =
        files::Remove(files::Join(marker.to, marker.owner_file));
    if (!removed) {
      base::log::Warn(
          "could not remove the data folder relocation owner marker",
          {{"error", removed.error()}});
    }
  }
  return ClearPending();
}

base::Status Manager::FinalizePrevious(const RewriteFunc& rewrite) const {
  KST_ASSIGN(std::string previous, files::ReadTrimmed(PathOf(kPreviousFile)));
  if (previous.empty()) return base::Ok();
  KST_ASSIGN(std::string current, Current());
  if (base::CleanPath(previous) != base::CleanPath(current)) {
    if (rewrite) {
      base::Status rewritten = rewrite(previous, current);
      if (!rewritten) {
        (void)WriteError(fmt::format("could not rewrite stored data paths: {}",
                                     rewritten.error().Text()));
        return rewritten;
      }
    }
    base::Status removed = RemoveOldRoot(previous);
    if (!removed) {
      (void)WriteError(
          fmt::format("could not remove the previous data folder: {}",
                      removed.error().Text()));
      return removed;
    }
  }
  (void)files::Remove(PathOf(kPreviousFile));
  (void)files::Remove(PathOf(kErrorFile));
  return base::Ok();
}

// Removes only what the launcher keeps in a data folder. The old folder may
// hold the user's own files too (it may be the home folder with its pointer,
// or any folder the user chose); those stay, and a folder other than the home
// is removed only once nothing else is left in it.
base::Status Manager::RemoveOldRoot(const std::string& previous) const {
  for (const char* name : kLauncherFolders) {
    KST_TRY(files::RemoveAll(files::Join(previous, name)));
  }
  for (const char* name : kDatabaseFiles) {
    KST_TRY(files::Remove(files::Join(previous, name)));
  }
  if (base::CleanPath(previous) == base::CleanPath(home_)) return base::Ok();
  if (rmdir(previous.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST &&
      errno != ENOENT) {
    return base::Fail(securefs::ErrnoError("remove", previous, errno));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::dataroot
