// Catalog downloads: the task flow, the resolution of the dependencies an
// archive declares, and the download of one release into the library.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/archive.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/messages.hpp"
#include "internal/mods/semver.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mods {

namespace fs = std::filesystem;

namespace {

constexpr size_t kProgressReports = 16;

bool IsSafeDownloadUrl(std::string_view url) {
  return url.starts_with("https://");
}

// RunTask keys the installed versions by this form, so ids that differ in case or outer spaces
// share one entry.
std::string LowerTrimmed(std::string_view text) {
  return base::ToLower(base::TrimSpace(text));
}

base::Error CatalogUnavailable(std::string message, base::Error cause = {}) {
  return errs::New(errs::kModCatalogUnavailable, std::move(message),
                   std::move(cause));
}

// Sets phase and message only. The other fields keep their defaults, which is why RunTask fills in
// sizes and progress itself for the closing event.
TaskProgress Phase(std::string phase, std::string message) {
  return TaskProgress{.phase = std::move(phase), .message = std::move(message)};
}

// The dependency keys of an archive, built-in ones left out, in byte order.
std::vector<std::string> DependencyKeys(const ModArchiveInfo& info) {
  std::vector<std::string> keys;
  for (const auto& [key, requirement] : info.dependencies) {
    // A key dropped here is never looked up in the catalog by Resolve.
    if (!IsBuiltInModDependency(key)) keys.push_back(key);
  }
  // This order decides which dependency is resolved first, and with it the order of events and of
  // the install plan.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Empty text is not decimal, although all_of alone would say so. InspectRelease uses this to tell
// a catalog number such as "42" from a mod id such as "oak".
bool IsDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The error_code overload does not throw for a path that is missing or cannot be examined; both
// count as no file.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

// Returns a copy of the release, so the result does not depend on the lifetime of `details`.
// `missing` is the error text, because the callers word the failure differently.
base::Result<ModVersion> ChooseRelease(const ModDetails& details,
                                       std::string_view release_id,
                                       std::string missing) {
  std::optional<ModVersion> found =
      FindModVersion(details.versions, release_id);
  if (!found) {
    return base::Fail(errs::New(errs::kModVersionNotFound, std::move(missing)));
  }
  return *found;
}

DownloadedMod NewLibraryRecord(const ModDetails& details,
                               const ModVersion& release,
                               const std::string& file, int64_t size,
                               base::Time now) {
  DownloadedMod record;
  record.schema_version = 1;
  record.mod_id = details.id;
  record.slug = details.slug;
  record.name = details.name;
  record.author_name = details.author_name;
  record.image_url = details.image_url;
  record.side = details.side;
  record.version_id = release.id;
  record.downloaded_version = release.version;
  // An empty list from the catalog leaves the field null, meaning not known. Tags are treated
  // otherwise: they are assigned even when empty, which records that the mod has none.
  if (!release.game_versions.empty()) {
    record.game_versions = release.game_versions;
  }
  record.tags = details.tags;
  // Taken from the path on disk, not from release.file_name, so the record names the file as it
  // was stored.
  record.file_name = fs::path(file).filename().string();
  record.file_path = file;
  record.file_size = size;
  record.checksum = release.checksum;
  record.download_url = release.download_url;
  record.downloaded_at = now;
  record.latest_version = details.latest_version;
  return record;
}

// One single version has to meet all the requirements; two versions that each meet half of them
// give false. No versions gives false, and no requirements gives true as soon as there is one
// version.
bool VersionsSatisfyDependencies(const std::vector<std::string>& versions,
                                 const std::vector<std::string>& requirements) {
  return std::any_of(
      versions.begin(), versions.end(), [&](const std::string& version) {
        return std::all_of(requirements.begin(), requirements.end(),
                           [&](const std::string& requirement) {
                             return ModVersionSatisfies(version, requirement);
                           });
      });
}

// ---- one release into the library -----------------------------------------

std::optional<DownloadedMod> CatalogService::StoredRelease(
    const base::Context& ctx, std::string_view mod_id,
    std::string_view release_id) {
  base::Result<DownloadedMod> stored =
      p_.downloads->Get(ctx, mod_id, release_id);
  // A record that cannot be read and a record whose file is gone both count as not stored, so the
  // caller goes on to the catalog or the transfer instead of failing.
  if (!stored || !IsFile(stored->file_path)) return std::nullopt;
  return std::move(*stored);
}

// The flag in the result is true only when this call transferred the file. Resolve relies on it to
// decide what to report as downloaded and what it may remove again after a failed inspection.
base::Result<std::pair<DownloadedMod, bool>>
CatalogService::DownloadCatalogVersion(const base::Context& ctx,
                                       std::string_view task_id,
                                       const ModDetails& details,
                                       const ModVersion& release) {
  if (!IsSafeDownloadUrl(release.download_url)) {
    return base::Fail(errs::New(
        errs::kInvalidModFile,
        "The catalog returned an unsafe download URL for " + details.name));
  }
  // The path is settled before the claim and the transfer, so a file name the store refuses ends
  // the call before either has begun.
  KST_ASSIGN(std::string path,
             p_.downloads->FilePath(details.id, release.id, release.file_name));
  if (auto stored = StoredRelease(ctx, details.id, release.id)) {
    return std::pair{std::move(*stored), false};
  }
  // Nothing here gives the claim back. Both callers hold a guard that calls Release for the task
  // id, so the claim must be made under the id of the running task.
  if (base::Status claimed = p_.tasks->Claim(task_id, details.id, release.id);
      !claimed) {
    return base::Fail(errs::New(errs::kModDownloadAlreadyActive,
                                details.name + " is already downloading",
                                claimed.error()));
  }
  // Another task may have finished it between the look and the claim.
  if (auto stored = StoredRelease(ctx, details.id, release.id)) {
    return std::pair{std::move(*stored), false};
  }
  p_.tasks->EmitProgress(task_id, details.id,
                         Phase("preparing", "Preparing download"));
  // The record is written only after the whole transfer succeeded. A failure returns here and
  // leaves no record pointing at an incomplete file.
  KST_TRY(Transfer(ctx, task_id, details, release, path));

  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    return base::Fail(
        base::Errorf(base::Error(ec.message()), "read the size of {}", path));
  }
  DownloadedMod record = NewLibraryRecord(details, release, path,
                                          static_cast<int64_t>(size), p_.now());
  {
    // Held for the save alone, not for the long transfer. DiscardRelease locks the same pair of
    // ids before it deletes.
    std::unique_lock lock = LockRelease(details.id, release.id);
    KST_TRY(p_.downloads->Save(ctx, record));
  }
  return std::pair{std::move(record), true};
}

// Downloads to `path` through the shared manager while a relay thread
// publishes the manager's reports; the relay is joined before this returns,
// so every "downloading" event precedes whatever follows.
base::Status CatalogService::Transfer(const base::Context& ctx,
                                      std::string_view task_id,
                                      const ModDetails& details,
                                      const ModVersion& release,
                                      const std::string& path) {
  // Declared outside the block below, so it outlives the relay thread that reads it by reference.
  downloads::ProgressQueue queue(kProgressReports);
  base::Status downloaded;
  {
    // Must stay above the guard that closes the queue. Locals are destroyed in reverse order: the
    // queue is closed, the loop ends, and then the thread's destructor joins. The other way round,
    // the join would wait for a queue nobody closes.
    std::jthread relay([&] {
      // The relay does not watch the caller's context. Cancelling the download therefore does not
      // stop it early; it ends when the queue is closed.
      const base::Context never = base::Context::Background();
      while (std::optional<downloads::Progress> p = queue.Pop(never)) {
        // An unknown total arrives as 0 and gives a fraction of 0 instead of a division by zero.
        // With 25 of 100 bytes the result is 0.25; without the casts, integer division would make
        // it 0.
        const double fraction = p->total_bytes > 0
                                    ? static_cast<double>(p->downloaded_bytes) /
                                          static_cast<double>(p->total_bytes)
                                    : 0;
        p_.tasks->EmitProgress(
            task_id, details.id,
            TaskProgress{.phase = "downloading",
                         .downloaded_bytes = p->downloaded_bytes,
                         .total_bytes = p->total_bytes,
                         .progress = fraction,
                         .message = "Downloading " + details.name});
      }
    });
    // Closes the queue on every way out, so that the relay ends and is
    // joined before anything else is published.
    base::ScopeExit close([&queue] { queue.Close(); });
    downloaded = p_.downloader->Download(
        ctx,
        downloads::Request{.url = release.download_url,
                           .destination_path = path,
                           .expected_checksum = release.checksum,
                           .checksum_algorithm = "sha256",
                           .resume = true,
                           .max_bytes = kMaxReleaseBytes},
        &queue);
  }
  if (downloaded) return base::Ok();

  const base::Error& failure = downloaded.error();
  // The manager may answer a cancelled caller before its worker let go of
  // the partial file; deleting it earlier would let it reappear.
  const std::string partial = path + ".partial";
  p_.downloader->AwaitRelease(path);
  std::error_code ec;
  // remove returns false without an error when there was no partial file, so only a real failure
  // is logged. It does not replace the download's own error.
  if (!fs::remove(partial, ec) && ec) {
    base::log::Debug("could not remove the partial download",
                     {{"path", partial}, {"error", ec.message()}});
  }
  std::string message = "Download cancelled";
  // A cancelled download is not logged as a warning and gets its own message. Both cases return
  // the same retryable code with the original failure as cause.
  if (!base::IsCancellation(failure)) {
    base::log::Warn("mod download failed", {{"mod", details.name},
                                            {"version", release.version},
                                            {"error", failure}});
    message = "Could not download the mod";
  }
  return base::Fail(errs::New(errs::kDownloadFailed, std::move(message),
                              failure, /*retryable=*/true));
}

// Fetches this one release and does not look at what its archive declares, so no dependencies
// follow. A release already in the library is returned without asking the catalog or beginning a
// task.
base::Result<DownloadedMod> CatalogService::DownloadRelease(
    const base::Context& ctx, std::string_view mod_id,
    std::string_view release_id) {
  if (auto stored = StoredRelease(ctx, mod_id, release_id)) return *stored;
  KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, mod_id));
  KST_ASSIGN(ModVersion release,
             ChooseRelease(details, release_id,
                           "The exact mod release is no longer available"));
  const std::string task_id = p_.new_id();
  ModTaskManager::Begun task =
      p_.tasks->Begin(ctx, task_id, mod_id, release_id);
  if (task.error) return base::Fail(task.error);
  // Created only after Begin succeeded, so a refused task is not released. From here on each way
  // out, the early return of KST_ASSIGN included, ends the task.
  base::ScopeExit release_task([&] { p_.tasks->Release(task_id); });
  // Runs under the context Begin handed out for the task, not under the caller's own.
  KST_ASSIGN(auto downloaded,
             DownloadCatalogVersion(task.context, task_id, details, release));
  return std::move(downloaded.first);
}

// The metadata of a release's file. A ".zip" release must be a zip
// archive, and an archive asked for by a mod id (a dependency key, or a
// request by mod id rather than catalog number) must declare that id when
// it declares one: the catalog is not trusted to hand out what was asked.
base::Result<ModArchiveInfo> CatalogService::InspectRelease(
    const DownloadedMod& record, std::string_view asked_as) {
  if (ModFileExtension(record.file_path) == ".zip") {
    base::Result<velquist::modinfo::Info> read =
        velquist::modinfo::ReadArchive(record.file_path);
    // This first read only singles out a file that is no zip at all. Other failures fall through
    // to ReadModArchiveInfo, which words them itself. Releases with another extension skip the
    // test.
    if (!read && base::Is(read.error(), velquist::modinfo::kErrNotZipArchive)) {
      return base::Fail(errs::New(
          errs::kInvalidModFile,
          "The downloaded mod of " + record.name + " is not a zip archive"));
    }
  }
  KST_ASSIGN(ModArchiveInfo info, ReadModArchiveInfo(record.file_path));
  const std::string_view declared = base::TrimSpace(info.mod_id);
  const std::string_view wanted = base::TrimSpace(asked_as);
  // Asked for as "7", an archive declaring "oak" passes, since a number says nothing about the
  // declared id. Asked for as "bark", one declaring "Bark" passes and one declaring "oak" is
  // refused. An archive that declares no id passes in each case.
  if (!declared.empty() && !IsDecimal(wanted) &&
      !base::EqualFold(declared, wanted)) {
    return base::Fail(errs::New(errs::kInvalidModFile,
                                "The downloaded mod declares the mod ID " +
                                    std::string(declared) + " instead of " +
                                    std::string(wanted)));
  }
  return info;
}

// Takes a release this task just transferred out of the library again.
void CatalogService::DiscardRelease(const base::Context& ctx,
                                    const DownloadedMod& record) {
  std::unique_lock lock = LockRelease(record.mod_id, record.version_id);
  // A failed delete is only logged, because the caller is already returning the reason for the
  // rejection. Resolve calls this just for files of its own transfer, so a release that was in the
  // library before stays there.
  if (base::Status deleted =
          p_.downloads->Delete(ctx, record.mod_id, record.version_id);
      !deleted) {
    base::log::Warn("could not remove the rejected mod download",
                    {{"modId", record.mod_id},
                     {"versionId", record.version_id},
                     {"error", deleted.error()}});
  }
}

// ---- the task flow ----------------------------------------------------------

struct CatalogService::Resolution {
  std::string task_id;
  // Borrowed from RunTask's parameter, which outlives the Resolution.
  const DownloadModRequest* request = nullptr;
  // The distinct game versions of the targets in the order first seen; empty when no instance was
  // named.
  std::vector<std::string> game_versions;
  // Per target, in request order.
  std::vector<InstanceRef> targets;
  // Entry i belongs to targets[i]. The list stays empty when nothing is to be installed, which
  // AllTargetsSatisfy takes as "no dependency is present".
  std::vector<InstalledVersions> installed;
  // Canonical catalog id → the version text of the chosen release.
  std::map<std::string, std::string> resolved;
  // A mod is added once its own dependencies are done, so the root comes last; RunTask reads it
  // from there.
  std::vector<ModInstallPlanItem> plan;
  // Keeps a release even if its plan item is dropped later, since the file remains in the library.
  std::vector<DownloadedMod> downloaded_now;
};

ModTaskOutcome CatalogService::DownloadCatalogMod(
    const base::Context& ctx, const DownloadModRequest& request) {
  return DownloadCatalogModHolding(ctx, {}, request);
}

// Runs the same flow as a download. A release that is in the library is found there and not
// transferred again, but the catalog is still asked, and dependencies may be downloaded.
ModTaskOutcome CatalogService::InstallDownloadedMod(
    const base::Context& ctx, std::string_view mod_id,
    std::string_view release_id, const std::vector<std::string>& instance_ids,
    bool allow_incompatible) {
  return DownloadCatalogMod(
      ctx, DownloadModRequest{.mod_id = std::string(mod_id),
                              .version_id = std::string(release_id),
                              .instance_ids = instance_ids,
                              .allow_incompatible = allow_incompatible});
}

// `held_locks` names the instances the caller has already locked. RunTask neither locks nor
// unlocks those, so the caller must keep them locked until this returns.
ModTaskOutcome CatalogService::DownloadCatalogModHolding(
    const base::Context& ctx, const std::set<std::string>& held_locks,
    const DownloadModRequest& request) {
  ModTaskOutcome out;
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  if (!admission) {
    out.error = admission.error();
    return out;
  }
  // The result is filled in place, so a failed task still reports its id and the releases it
  // downloaded before it failed.
  if (base::Status ran = RunTask(ctx, held_locks, request, out.value); !ran) {
    out.error = ran.error();
  }
  return out;
}

std::vector<BatchModInstallResult> CatalogService::DownloadCatalogModsBatch(
    const base::Context& ctx, const BatchDownloadModsRequest& request) {
  std::vector<BatchModInstallResult> out;
  // One admission covers the whole batch and is kept until the last target is done. If it is
  // refused, no task runs and each item carries the same error.
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  for (const DownloadModTarget& target : request.targets) {
    BatchModInstallResult item{target.mod_id, target.version_id, {}, {}};
    if (!admission) {
      item.error = admission.error().Text();
    } else if (base::Status ran = RunTask(
                   ctx, {},
                   DownloadModRequest{.mod_id = target.mod_id,
                                      .version_id = target.version_id,
                                      .instance_ids = {request.instance_id},
                                      .allow_incompatible = true},
                   item.result);
               !ran) {
      item.error = ran.error().Text();
    }
    // Results keep the order and number of the targets. A failure is noted in its own item and the
    // next target still runs, as a task with its own locks.
    out.push_back(std::move(item));
  }
  return out;
}

// The order matters: checks that need no lock come first, then the instance locks, then the
// installed mods, then the task, and only then resolving and installing. A failure before Begin
// publishes no event, as there is no task to attach it to.
base::Status CatalogService::RunTask(const base::Context& ctx,
                                     const std::set<std::string>& held,
                                     const DownloadModRequest& request,
                                     ModInstallResult& result) {
  KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, request.mod_id));
  KST_ASSIGN(ModVersion release, ChooseRelease(details, request.version_id,
                                               "Mod version not found"));
  if (!IsSafeDownloadUrl(release.download_url)) {
    return base::Fail(errs::New(errs::kInvalidModFile,
                                "The catalog returned an unsafe download URL"));
  }
  base::log::Info(
      "downloading catalog mod",
      {{"mod", details.name},
       {"version", release.version},
       {"instances", static_cast<int64_t>(request.instance_ids.size())}});

  Resolution r;
  r.request = &request;
  std::set<std::string> seen;
  for (const std::string& id : request.instance_ids) {
    // An id named twice counts once; otherwise its instance would be locked and installed into a
    // second time.
    if (!seen.insert(id).second) continue;
    KST_ASSIGN(InstanceRef instance, p_.repository->GetInstance(ctx, id));
    KST_ASSIGN(versions::GameVersion version,
               p_.versions->Get(ctx, instance.game_version_id));
    const std::string game = version.name.empty() ? version.id : version.name;
    // Applies to download-only requests too, whenever they name instances. The first instance that
    // does not fit ends the task before anything is locked or transferred.
    if (!request.allow_incompatible &&
        !ModSupportsVersion(release.game_versions, game)) {
      return base::Fail(errs::New(errs::kModIncompatible,
                                  details.name +
                                      " does not list support for Vintage "
                                      "Story " +
                                      game));
    }
    if (std::find(r.game_versions.begin(), r.game_versions.end(), game) ==
        r.game_versions.end()) {
      r.game_versions.push_back(game);
    }
    r.targets.push_back(std::move(instance));
  }
  // With download_only the targets still shape the choice of dependency releases through their
  // game versions, but they are neither locked nor changed.
  const bool install = !request.download_only && !r.targets.empty();

  // Locks in ascending byte order; the vector gives them back in reverse.
  std::vector<base::ScopeExit> locks;
  // Pops from the back because a vector does not promise the order in which it destroys its
  // elements. It also frees the locks already taken when a later one cannot be had.
  base::ScopeExit unlock([&locks] {
    while (!locks.empty()) locks.pop_back();
  });
  if (install) {
    std::vector<std::string> ids;
    for (const InstanceRef& t : r.targets) {
      if (!held.contains(t.id)) ids.push_back(t.id);
    }
    // Two tasks that both need instances a and b each begin with a, so neither takes b while still
    // lacking a.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
      KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc release_lock,
                 p_.lock->Lock(id, kInstanceMutationLabel));
      locks.emplace_back(std::move(release_lock));
    }
    // Read only once the locks are held, so that other work taking the same locks cannot change
    // the mods between this look and the installation.
    for (const InstanceRef& t : r.targets) {
      KST_ASSIGN(std::vector<InstalledMod> listed,
                 p_.lister->ListMods(ctx, t.id));
      InstalledVersions versions;
      for (const InstalledMod& mod : listed) {
        // A disabled or unmanaged mod does not count as a present dependency.
        if (!mod.enabled || !mod.managed) continue;
        // A source such as "moddb:7:701" names catalog mod 7. Mods whose source does not parse
        // this way are passed over.
        if (std::optional<ModDbRelease> source = ParseModDbSource(mod.source)) {
          // Collects a list, because several records in one instance may come from the same
          // catalog mod.
          versions[LowerTrimmed(source->mod_id)].push_back(mod.version);
        }
      }
      // Added even when empty, so that the indexes keep matching those of r.targets.
      r.installed.push_back(std::move(versions));
    }
  }

  r.task_id = p_.new_id();
  ModTaskManager::Begun task =
      p_.tasks->Begin(ctx, r.task_id, details.id, release.id);
  if (task.error) {
    // When Begin refuses, the caller gets the id of the task it names as holder instead of the new
    // id, which never ran.
    result.task_id = task.holder;
    return base::Fail(task.error);
  }
  result.task_id = r.task_id;
  // Declared after the lock guard and therefore run before it: the task is released while the
  // instances are still locked.
  base::ScopeExit release_task([&] { p_.tasks->Release(r.task_id); });

  base::Status resolved = Resolve(task.context, r, details, release);
  // Copied before the check for failure: dependencies fetched before the error stay in the library
  // and must be reported.
  result.downloaded_now = r.downloaded_now;
  if (!resolved) {
    p_.tasks->EmitProgress(
        r.task_id, details.id,
        Phase("failed", DependencyFailureMessage(resolved.error())));
    return resolved;
  }
  std::vector<DownloadedDependency> dependencies;
  for (const ModInstallPlanItem& item : r.plan) {
    // The root is reported separately, and dependencies that were already in the library are left
    // out of the announcement.
    if (item.root || !item.downloaded_now) continue;
    dependencies.push_back({item.downloaded.mod_id, item.downloaded.name,
                            item.downloaded.downloaded_version});
  }
  // The plan cannot be empty here: a successful Resolve has pushed the root as its last item.
  result.downloaded = r.plan.back().downloaded;

  TaskProgress final = Phase("complete", "Download complete");
  if (install) {
    bool all = true;
    // One instance that fails does not stop the others. The failure shows in its own entry and in
    // the final phase, while the function itself still returns success.
    for (size_t i = 0; i < r.targets.size(); ++i) {
      result.installations.push_back(
          InstallModPlan(task.context, r.plan, r.installed[i], r.targets[i]));
      all &= result.installations.back().installed;
    }
    final = all ? Phase("complete", "Installation complete")
                : Phase("failed", "Installation failed");
  }
  // The closing event shows the full file size and progress 1 in each case, also when the file
  // came from the library or an installation failed.
  final.downloaded_bytes = result.downloaded.file_size;
  final.total_bytes = result.downloaded.file_size;
  final.progress = 1;
  p_.tasks->EmitProgress(r.task_id, details.id, final);
  p_.tasks->EmitDownloadsChanged(r.task_id, details.id, dependencies);
  return base::Ok();
}

// Tells whether a dependency can be left out of the plan. One target without a fitting version is
// enough for false, and the dependency is then planned for all targets.
bool CatalogService::AllTargetsSatisfy(const Resolution& r,
                                       const std::string& key,
                                       const std::string& requirement) {
  if (r.installed.empty()) return false;  // download only, or no target
  for (const InstalledVersions& versions : r.installed) {
    auto it = versions.find(key);
    if (it == versions.end() ||
        !VersionsSatisfyDependencies(it->second, {requirement})) {
      return false;
    }
  }
  return true;
}

namespace {

// One mod being resolved: its release is in the library and its
// dependency keys are walked one by one.
struct Pending {
  ModDetails details;
  ModVersion release;
  bool root = false;
  // Empty for the root, which nothing requires.
  std::string requirement;
  // The canonical catalog id, under which the mod appears in both `path` and `resolved`.
  std::string key;
  DownloadedMod record;
  bool downloaded_now = false;
  std::map<std::string, std::string> dependencies;
  std::vector<std::string> keys;
  // Index into `keys` of the next dependency to look at; equal to its size when the mod is done.
  size_t next = 0;
};

}  // namespace

// Depth first over an explicit stack, so a chain of any depth needs no
// stack frames of the thread.
base::Status CatalogService::Resolve(const base::Context& ctx, Resolution& r,
                                     const ModDetails& root,
                                     const ModVersion& release) {
  std::vector<Pending> stack;
  // The ids of the mods now on the stack. Meeting one again means a cycle. Finished mods are taken
  // out, so two mods sharing one dependency are not mistaken for one.
  std::set<std::string> path;
  auto enter = [&](ModDetails details, ModVersion chosen, bool is_root,
                   std::string requirement,
                   std::string_view asked_as) -> base::Status {
    Pending p{.details = std::move(details),
              .release = std::move(chosen),
              .root = is_root,
              .requirement = std::move(requirement)};
    p.key = CanonicalCatalogModId(p.details);
    if (p.key.empty()) {
      return base::Fail(
          CatalogUnavailable("The catalog returned a mod without an ID"));
    }
    if (path.contains(p.key)) {
      return base::Fail(CatalogUnavailable(
          "Circular dependency detected while resolving " + p.details.name));
    }
    // Entered before the download and not taken back on failure, since an error from here ends the
    // whole resolution.
    path.insert(p.key);
    KST_ASSIGN(auto downloaded,
               DownloadCatalogVersion(ctx, r.task_id, p.details, p.release));
    p.record = std::move(downloaded.first);
    p.downloaded_now = downloaded.second;
    base::Result<ModArchiveInfo> info = InspectRelease(p.record, asked_as);
    if (!info) {
      // Only a file this task brought in is removed; a rejected release that was in the library
      // already stays.
      if (p.downloaded_now) DiscardRelease(ctx, p.record);
      return base::Fail(info.error());
    }
    // Comes after the inspection, so a rejected release is not reported as downloaded.
    if (p.downloaded_now) r.downloaded_now.push_back(p.record);
    // Has to run before the next line, which moves the dependencies out of `info`.
    p.keys = DependencyKeys(*info);
    p.dependencies = std::move(info->dependencies);
    stack.push_back(std::move(p));
    return base::Ok();
  };

  // The root is checked against the id as the caller wrote it, so a request by mod id gets the
  // same test as a dependency key.
  KST_TRY(enter(root, release, true, "", r.request->mod_id));
  while (!stack.empty()) {
    Pending& top = stack.back();
    // For oak needing bark, both are entered in turn. Bark has no keys left and goes to the plan
    // first, then control returns to oak, giving bark, oak.
    if (top.next == top.keys.size()) {
      // Must read the version before the record is moved into the plan on the next line.
      r.resolved[top.key] = top.record.downloaded_version;
      r.plan.push_back(ModInstallPlanItem{.downloaded = std::move(top.record),
                                          .root = top.root,
                                          .downloaded_now = top.downloaded_now,
                                          .requirements = {top.requirement}});
      path.erase(top.key);
      stack.pop_back();
      continue;
    }
    // Copied, and advanced at once: each `continue` below then moves on to the next key, and the
    // text stays valid when the stack grows.
    const std::string dep_key = top.keys[top.next++];
    const std::string requirement(
        base::TrimSpace(top.dependencies.at(dep_key)));
    const std::string dependant = top.details.name;
    p_.tasks->EmitProgress(
        r.task_id, top.details.id,
        Phase("resolving",
              "Resolving dependency " + dep_key + " for " + dependant));
    base::Result<ModDetails> dep = p_.catalog->Get(ctx, dep_key);
    if (!dep) {
      return base::Fail(
          CatalogUnavailable("Could not resolve required "
                             "dependency " +
                                 dep_key + " for " + dependant,
                             dep.error()));
    }
    const std::string dep_id = CanonicalCatalogModId(*dep);
    if (auto it = r.resolved.find(dep_id); it != r.resolved.end()) {
      // The release chosen earlier fits here too. The requirement is added to its plan item, so
      // the item lists what each dependant asked for, and nothing is downloaded again.
      if (ModVersionSatisfies(it->second, requirement)) {
        for (ModInstallPlanItem& item : r.plan) {
          if (base::EqualFold(base::TrimSpace(item.downloaded.mod_id),
                              dep_id)) {
            item.requirements.push_back(requirement);
            break;
          }
        }
        continue;
      }
      // The earlier choice does not meet this requirement. It leaves the plan, and the mod goes
      // through the steps below again; its file stays in the library.
      r.resolved.erase(it);
      std::erase_if(r.plan, [&](const ModInstallPlanItem& item) {
        return base::EqualFold(item.downloaded.mod_id, dep->id);
      });
    }
    // The dependency is present in each target, so it is neither downloaded nor planned, and its
    // own dependencies are not followed.
    if (AllTargetsSatisfy(r, dep_id, requirement)) continue;
    std::optional<ModVersion> chosen =
        FindDependencyVersion(dep->versions, requirement, r.game_versions,
                              r.request->allow_incompatible);
    if (!chosen) {
      // Only for the message: an empty requirement or "*" reads as "any version".
      const std::string wanted = requirement.empty() || requirement == "*"
                                     ? "any version"
                                     : requirement;
      return base::Fail(errs::New(errs::kModVersionNotFound,
                                  "No compatible release of dependency " +
                                      dep->name + " (" + wanted +
                                      ") was found for " + dependant));
    }
    // `top` may dangle once the stack grows.
    KST_TRY(enter(std::move(*dep), std::move(*chosen), false, requirement,
                  dep_key));
  }
  return base::Ok();
}

}  // namespace kestrune::mods
