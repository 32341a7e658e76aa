/*
 * Checks a new data folder, copies the data beside it and hands the move to a fresh launcher.
 * PrepareRelocation records a marker in the copy phase and creates the staging folder; Run then
 * copies, adds the owner file, switches the marker to the finalize phase and relaunches. That
 * marker write is the turning point: before it a start discards the copy, after it a start
 * completes the move. A failed step leads to CleanupFailed, which undoes these steps in a
 * crash-proof order.
 */
#include "internal/platform/dataroot/relocation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/platform/dataroot/files.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::dataroot {

namespace fs = std::filesystem;

// NotWritable wraps this value, so a caller can tell an unwritable target from other failures
// while the text still carries the cause.
const base::Error kErrTargetNotWritable =
    base::Sentinel("data folder target is not writable");

namespace {

constexpr char kWriteProbe[] = ".kestrune-write-probe";

base::Error NotWritable(const base::Error& cause) {
  return base::WrapText(
      kErrTargetNotWritable,
      fmt::format("{}: {}", kErrTargetNotWritable.Text(), cause.Text()));
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return ec ? path : abs.string();
}

// Splits a cleaned path into lower-case elements: "/Data/Kes" gives "/", "data", "kes". Folding
// makes the check strict, so two spellings that may be one folder on a case-insensitive file
// system count as the same.
std::vector<std::string> FoldedElements(const std::string& path) {
  std::vector<std::string> out;
  for (const fs::path& part : fs::path(base::CleanPath(path))) {
    std::string s = part.string();
    if (s.empty()) continue;
    out.push_back(base::ToLowerAscii(s));
  }
  return out;
}

std::string RandomSuffix() {
  std::random_device rd;
  return fmt::format("{:08x}", rd());
}

}  // namespace

// Compares whole elements, not characters: "/data/kes2" is not below "/data/kes", though the text
// begins alike. A folder counts as below itself.
bool IsSubpath(const std::string& path, const std::string& folder) {
  std::vector<std::string> p = FoldedElements(path);
  std::vector<std::string> f = FoldedElements(folder);
  if (f.size() > p.size()) return false;
  for (size_t i = 0; i < f.size(); ++i) {
    if (p[i] != f[i]) return false;
  }
  return true;
}

base::Status ValidateTarget(const std::string& current,
                            const std::string& target) {
  if (base::TrimSpace(target).empty())
    return base::Fail("the data folder must not be empty");
  // A relative path would name a folder below whatever the launcher's
  // working folder happens to be.
  if (!base::TrimSpace(target).starts_with('/'))
    return base::Fail("the data folder must be an absolute path");
  // Equality is tested first because IsSubpath is also true for equal paths and would give the
  // wrong message. Paths that differ only in case pass this test and are caught by the next one.
  std::string cur = base::CleanPath(Absolute(current));
  std::string tgt = base::CleanPath(Absolute(target));
  if (cur == tgt)
    return base::Fail("the data folder must differ from the current one");
  if (IsSubpath(tgt, cur))
    return base::Fail(
        "the data folder must not be inside the current data root");
  if (IsSubpath(cur, tgt))
    return base::Fail("the data folder must not contain the current data root");
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    // A target that does not exist yet is fine, as the move creates it. Other stat failures leave
    // its state unknown and are refused.
    if (errno == ENOENT) return base::Ok();
    return base::Fail(securefs::ErrnoError("stat", target, errno));
  }
  if (!S_ISDIR(st.st_mode))
    return base::Fail("the data folder target is not a directory");
  std::error_code ec;
  fs::directory_iterator it(target, ec);
  if (ec) return base::Fail(securefs::ErrnoError("list", target, ec.value()));
  if (it != fs::directory_iterator())
    return base::Fail("the data folder target must be empty");
  return base::Ok();
}

// Tests by creating a file, since permission bits alone do not reveal a read-only file system. The
// result says whether the target had to be created, so that callers remove only a folder made
// here.
base::Result<bool> EnsureTargetWritable(const std::string& target) {
  bool created = false;
  auto st = files::Examine(target);
  if (!st) return base::Fail(NotWritable(st.error()));
  if (!*st) {
    base::Status made = securefs::MakeDirs(target);
    if (!made) return base::Fail(NotWritable(made.error()));
    created = true;
  }
  std::string probe = files::Join(target, kWriteProbe);
  int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    base::Error err = securefs::ErrnoError("create", probe, errno);
    if (created) (void)files::RemoveAll(target);
    return base::Fail(NotWritable(err));
  }
  close(fd);
  unlink(probe.c_str());
  return created;
}

base::Status Manager::ValidateTarget(const std::string& target) const {
  KST_ASSIGN(std::string current, Current());
  // The qualifier is needed: inside the class the plain name finds this one-argument member and
  // hides the free function.
  return dataroot::ValidateTarget(current, target);
}

base::Status Manager::CheckTarget(const std::string& target) const {
  KST_TRY(ValidateTarget(target));
  KST_ASSIGN(bool created, EnsureTargetWritable(target));
  if (created) return files::Remove(target);
  return base::Ok();
}

base::Result<Relocation> Manager::PrepareRelocation(
    const std::string& target) const {
  KST_ASSIGN(std::string current, Current());
  KST_TRY(dataroot::ValidateTarget(current, target));
  KST_ASSIGN(bool created, EnsureTargetWritable(target));
  if (created) KST_TRY(files::Remove(target));

  // Staging beside the target normally keeps both on one file system, so the finished copy can
  // take its place by a rename. For "/mnt/new" the staging folder is "/mnt/.new.kestrune-copy-"
  // plus eight hex digits. Cleaning comes first because a path ending in a slash has an empty
  // filename.
  fs::path target_path = fs::path(base::CleanPath(Absolute(target)));
  std::string parent = target_path.parent_path().string();
  std::string base_name = target_path.filename().string();
  Marker marker;
  marker.from = current;
  // The new launcher runs in another working folder: a relative target
  // must name there the folder that was checked here.
  marker.to = Absolute(target);
  marker.phase = kPhaseCopy;
  marker.target_created = created;
  // The marker names the staging folder before the folder exists: a crash
  // between the two then leaves a marker whose clean-up finds nothing,
  // never a staging folder that no marker accounts for.
  for (int attempt = 0;; ++attempt) {
    std::string staging = files::Join(
        parent, "." + base_name + ".kestrune-copy-" + RandomSuffix());
    KST_ASSIGN(auto taken, files::Examine(staging));
    if (taken) continue;
    marker.copy_target = staging;
    marker.owner_file =
        ".kestrune-relocation-copy-" + fs::path(staging).filename().string();
    KST_TRY(WritePending(marker));
    // mkdir fails if the name was taken since the check above, so success proves that the folder
    // is this move's own. A clash tries another suffix and overwrites the marker; any other error
    // ends the attempt.
    if (mkdir(staging.c_str(), 0700) == 0) break;
    // Saved at once, because ClearPending makes calls of its own that may change errno.
    int err = errno;
    if (err != EEXIST || attempt > 100) {
      (void)ClearPending();
      return base::Fail(securefs::ErrnoError("mkdir", staging, err));
    }
  }
  // The Relocation keeps a pointer to this Manager, which must therefore outlive it and stay where
  // it is.
  return Relocation(this, std::move(marker));
}

base::Result<bool> RelocationTargetOwned(const std::string& target,
                                         const std::string& owner_file,
                                         const std::string& staging) {
  // Without a name there is no proof, so the target counts as foreign. The same holds for a
  // missing file or one with any other text.
  if (owner_file.empty()) return false;
  KST_ASSIGN(std::optional<std::string> content,
             files::ReadExact(files::Join(target, owner_file)));
  return content.has_value() && *content == staging;
}

namespace {

base::Status ValidateUnchangedTarget(const Marker& marker) {
  std::error_code ec;
  fs::directory_iterator it(marker.to, ec);
  // An absent target is expected only if the probe created and removed it. If the user's own empty
  // folder has vanished, or either one has gained entries, the move stops.
  if (ec == std::errc::no_such_file_or_directory && marker.target_created)
    return base::Ok();
  if (ec)
    return base::Fail(securefs::ErrnoError("list", marker.to, ec.value()));
  if (it != fs::directory_iterator()) {
    return base::Fail("the data folder target changed during relocation");
  }
  return base::Ok();
}

}  // namespace

base::Status Relocation::RunSteps(const base::Context& ctx,
                                  const ProgressFunc& progress,
                                  std::string* recorded) {
  const std::string& copy_target = marker_.CopyTarget();
  KST_TRY(CopyDataContext(ctx, marker_.from, copy_target, progress));
  if (base::Error err = ctx.Err()) return base::Fail(err);
  KST_TRY(ValidateUnchangedTarget(marker_));
  std::string owner = files::Join(copy_target, marker_.owner_file);
  KST_ASSIGN(auto owner_st, files::Examine(owner));
  if (owner_st)
    return base::Fail("the data folder contains a reserved relocation file");
  // Written only after the whole copy has succeeded, with the exact string that
  // RelocationTargetOwned compares later.
  KST_TRY(files::WriteAtomic(owner, marker_.copy_target));

  marker_.phase = kPhaseFinalize;
  // Lets the new launcher wait for this process to end before it copies the database.
  marker_.source_pid = getpid();
  if (base::Status s = manager_->WritePending(marker_); !s) {
    *recorded = fmt::format("could not record the data folder move: {}",
                            s.error().Text());
    return s;
  }
  // Last chance to cancel: once the new launcher runs, it acts on the marker by itself.
  if (base::Error err = ctx.Err()) return base::Fail(err);
  if (base::Status s = manager_->Relaunch(); !s) {
    *recorded =
        fmt::format("could not restart the launcher: {}", s.error().Text());
    return s;
  }
  return base::Ok();
}

base::Status Relocation::Run(const base::Context& ctx,
                             const ProgressFunc& progress) {
  std::string recorded;
  base::Status status = RunSteps(ctx, progress, &recorded);
  if (status) return status;
  // The recorded text adds which step failed, for the error file; the caller still gets the
  // original status.
  CleanupFailed(recorded.empty() ? status.error() : base::Error(recorded));
  return status;
}

void Relocation::CleanupFailed(const base::Error& err) {
  // Back to a "copy" marker first: if removing the staging folder stops
  // half-way, the next start discards the rest instead of committing it.
  base::Status cleaned = manager_->DisarmPending(marker_);
  // Runs only if disarming succeeded, since a marker still in the finalize phase could commit a
  // half-deleted copy. If the clean-up fails, the marker stays so that the next start can discard
  // the rest.
  if (cleaned) cleaned = manager_->CleanRelocationTarget(marker_);
  if (!cleaned) {
    base::log::Warn(
        "could not remove the partial relocation target",
        {{"target", marker_.CopyTarget()}, {"error", cleaned.error()}});
  } else if (base::Status cleared = manager_->ClearPending(); !cleared) {
    base::log::Warn("could not clear the pending relocation marker",
                    {{"error", cleared.error()}});
  }
  // Written whether or not the clean-up worked, so the reason for the failure is not lost.
  if (base::Status w = manager_->WriteError(
          fmt::format("data folder relocation failed: {}", err.Text()));
      !w) {
    base::log::Warn("could not record the data folder copy error",
                    {{"error", w.error()}});
  }
}

}  // namespace kestrune::platform::dataroot
