/*
 * Turns a catalog id into an installed game version on a worker. InstallCatalog checks the id, the
 * catalog entry and the disk space before it returns a handle; the worker then goes through Run,
 * Download and InstallDownloaded in that order. One operation carries type, progress and status
 * through both phases, and the worker changes its own copy, so the handle keeps the queued one.
 * Failures after the start are reported through the runtime helper that fits how far the work had
 * got.
 */
#include "internal/versions/catalog_install_service.hpp"

#include <memory>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/operations/manager.hpp"
#include "internal/versions/rules.hpp"

namespace kestrune::versions {

namespace {

// The download fills the bar from 0 to 0.85 and the install from 0.9 to 1, so kInstallStart and
// kInstallShare must add up to 1. The gap is crossed in one step when the phase switches.
constexpr double kDownloadShare = 0.85;
constexpr double kInstallStart = 0.9;
constexpr double kInstallShare = 0.1;
constexpr size_t kProgressQueue = 8;

// The size comes from the catalog and stands until the first progress report replaces it. The
// start time stays unset until Run begins.
operations::Operation NewDownloadOperation(const std::string& op_id,
                                           const AvailableGameVersion& entry,
                                           base::Time now) {
  operations::Operation op;
  op.id = op_id;
  op.type = std::string(kDownloadOperationType);
  op.resource_id = entry.id;
  op.title = "Downloading Vintage Story " + entry.name;
  op.title_key = std::string(kDownloadingTitleKey);
  op.title_params = {{std::string(operations::kTitleParamName), entry.name}};
  op.status = std::string(operations::kStatusQueued);
  op.total_bytes = entry.download_size;
  op.created_at = now;
  return op;
}

// Keeps the same operation and id, so one entry is followed from download to finished install. The
// byte counts stay at the download's values until the installer first reports, but the speed is
// cleared because no transfer is running.
void SwitchToInstallPhase(operations::Operation& op,
                          const AvailableGameVersion& entry) {
  op.type = std::string(kInstallOperationType);
  if (entry.platform == "windows") {
    op.title_key = std::string(kInstallingWindowsTitleKey);
    op.title = "Installing Vintage Story " + entry.name +
               " - choose No if Setup asks to uninstall the old version";
  } else {
    op.title_key = std::string(kInstallingTitleKey);
    op.title = "Installing Vintage Story " + entry.name;
  }
  op.progress = kInstallStart;
  op.bytes_per_second = 0;
}

// A download that can never succeed as it stands: resuming it would fail
// the same way.
bool DownloadIsSpoiled(const base::Error& err) {
  // Decided by the error's wording alone, in lower case, so the downloader's messages and these
  // two strings must change together. "Download returned HTTP 416" matches; a timeout message with
  // neither text does not, and Run then leaves the file in place for a later resume.
  const std::string text = base::ToLower(err.Text());
  return text.find("checksum") != std::string::npos ||
         text.find("download returned http 416") != std::string::npos;
}

}  // namespace

CatalogInstallService::CatalogInstallService(Ports ports)
    : ports_(std::move(ports)) {}

base::Result<Install> CatalogInstallService::InstallCatalog(
    const base::Context& ctx, std::string_view id) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(&ports_.runtime->Gate()));
  base::Result<Install> started = StartAdmitted(ctx, id);
  // The worker took the admission over.
  if (started) admission.HandOver();
  return started;
}

// Makes its checks before an operation exists, so a refusal here leaves no operation behind. The
// trimmed id is the one used for the lookup, the catalog match and the operation key.
base::Result<Install> CatalogInstallService::StartAdmitted(
    const base::Context& ctx, std::string_view id) {
  InstallRuntime& runtime = *ports_.runtime;
  KST_ASSIGN(const std::string trimmed, ValidateId(id));
  if (ports_.downloader == nullptr || ports_.package_installer == nullptr) {
    return base::Fail(errs::New(errs::kVersionCatalogUnavailable,
                                "Game version downloads are not configured"));
  }
  // Decided once here and carried to the end of the install, where it selects between updating a
  // record and saving a new one.
  KST_ASSIGN(const bool replace, ports_.query->EnsureMissing(ctx, trimmed));
  KST_ASSIGN(const std::vector<AvailableGameVersion> entries,
             ports_.query->ListAvailable(ctx));
  const AvailableGameVersion* entry = nullptr;
  for (const AvailableGameVersion& candidate : entries) {
    if (candidate.id == trimmed) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    return base::Fail(
        errs::New(errs::kGameVersionNotFound,
                  "The selected version is not available for this platform"));
  }
  // The filename comes from the catalog and later becomes part of the download path, so it has to
  // pass before Run builds that path.
  KST_TRY(ValidateCatalogFilename(entry->filename));
  KST_TRY(CheckDiskSpace(*entry));

  const operations::Operation op =
      NewDownloadOperation(runtime.NewId(), *entry, runtime.Now());
  // The worker waits until the admission is handed over.
  auto start = std::make_shared<base::Promise<bool>>();
  base::Future<bool> started_signal = start->GetFuture();
  base::Result<operations::Future<GameVersion>> started =
      runtime.Operations().Start<GameVersion>(
          ctx, op, OperationKey(trimmed),
          [this, op, entry = *entry, replace,
           started_signal](const base::Context& wctx) {
            const mutations::Admission admission =
                mutations::Admission::Adopt(ports_.runtime->Gate());
            (void)started_signal.Get(base::Context::Background());
            return Run(wctx, op, entry, replace);
          });
  if (!started) {
    return base::Fail(InstallRuntime::StartFailure(started.error()));
  }
  start->Set(true);
  return Install{op, *started};
}

base::Status CatalogInstallService::CheckDiskSpace(
    const AvailableGameVersion& entry) const {
  // With no disk probe, or a catalog entry without a size, there is nothing to compare and the
  // install goes ahead.
  if (ports_.disk_space == nullptr || entry.download_size <= 0) {
    return base::Ok();
  }
  base::Result<int64_t> free = ports_.disk_space->Available(ports_.data_root);
  if (!free) {
    return base::Fail(errs::New(errs::kFilePermissionDenied,
                                "Could not check available disk space",
                                free.error()));
  }
  // Asks for twice the download size, as the archive and the installed files exist side by side.
  // Halving the free space avoids overflow from doubling a huge size. For a download of 600 bytes,
  // 1200 free passes (600 is not below 600) and 1199 fails (599 is).
  if (*free / 2 < entry.download_size) {
    return base::Fail(
        errs::New(errs::kInsufficientDiskSpace,
                  "Not enough disk space to download and install this "
                  "version"));
  }
  return base::Ok();
}

base::Result<GameVersion> CatalogInstallService::InstallCatalogAndWait(
    const base::Context& ctx, std::string_view id) {
  KST_ASSIGN(const Install install, InstallCatalog(ctx, id));
  // If ctx ends during the wait, the caller gets the wrapped error below while the worker carries
  // on.
  base::Result<GameVersion> installed = install.Wait(ctx);
  if (!installed) {
    return base::Fail(errs::New(errs::kGameVersionInstallFailed,
                                "Could not install the required game version",
                                installed.error()));
  }
  // A result without an id names no version, so it counts as a failed install even though no error
  // was given.
  if (installed->id.empty()) {
    return base::Fail(errs::New(errs::kGameVersionInstallFailed,
                                "Could not install the required game version"));
  }
  return installed;
}

// Takes the operation by value and hands that copy on by reference, so both phases update the same
// record.
base::Result<GameVersion> CatalogInstallService::Run(
    const base::Context& ctx, operations::Operation op,
    const AvailableGameVersion& entry, bool replace) {
  InstallRuntime& runtime = *ports_.runtime;
  op.started_at = runtime.Now();
  op.status = std::string(operations::kStatusRunning);
  runtime.Operations().SaveBestEffort(op, operations::kEventUpdated);

  const std::string path = runtime.Files().DownloadPath(entry.filename);
  if (base::Status downloaded = Download(ctx, op, entry, path); !downloaded) {
    const base::Error& err = downloaded.error();
    // Checking ctx as well catches a transfer that broke off with an ordinary error after the
    // cancellation; it is then reported as cancelled, not failed.
    if (base::IsCancellation(err) || ctx.Done()) {
      // The transfer may still hold its partial file.
      ports_.downloader->AwaitRelease(path);
      return base::Fail(runtime.Cancel(path, op, CancellationOf(ctx)));
    }
    runtime.Fail(op, err, errs::kDownloadFailed);
    if (DownloadIsSpoiled(err)) {
      // The file may only be removed after the downloader has let go of it. Failure to remove it
      // is just logged, since the download error is the one to return.
      ports_.downloader->AwaitRelease(path);
      if (base::Status removed = runtime.Files().RemoveDownload(path);
          !removed) {
        base::log::Debug("could not remove the spoiled download",
                         {{"path", path}, {"error", removed.error()}});
      }
    }
    return base::Fail(err);
  }
  return InstallDownloaded(ctx, op, entry, path, replace);
}

// The transfer runs on its own thread while this one drains the queue, so only this thread touches
// the operation.
base::Status CatalogInstallService::Download(const base::Context& ctx,
                                             operations::Operation& op,
                                             const AvailableGameVersion& entry,
                                             const std::string& path) {
  downloads::Request request;
  request.url = entry.download_url;
  request.destination_path = path;
  request.expected_checksum = entry.checksum;
  request.checksum_algorithm = entry.checksum_algorithm;
  // Continues from a partial file left by an earlier attempt, which is why Run removes one that
  // cannot be continued.
  request.resume = true;
  request.max_bytes = 0;

  downloads::ProgressQueue queue(kProgressQueue);
  base::Status result;
  std::thread transfer([&] {
    result = ports_.downloader->Download(ctx, request, &queue);
    // Closing the queue is what ends the loop below; without it the loop would wait for good after
    // the last report.
    queue.Close();
  });
  operations::CheckpointThrottle throttle;
  operations::Manager& operations = ports_.runtime->Operations();
  // Waits without regard to ctx, so that draining goes on until the transfer has stopped by
  // itself, also after a cancellation.
  while (std::optional<downloads::Progress> p =
             queue.Pop(base::Context::Background())) {
    op.current_bytes = p->downloaded_bytes;
    op.total_bytes = p->total_bytes;
    op.bytes_per_second = p->bytes_per_second;
    // An unknown total leaves the progress where it was and avoids a division by zero. With 50 of
    // 200 bytes, it becomes 0.85 * 50 / 200 = 0.2125.
    if (p->total_bytes > 0) {
      op.progress = kDownloadShare * static_cast<double>(p->downloaded_bytes) /
                    static_cast<double>(p->total_bytes);
    }
    // Each report is published, but stored only when the throttle allows, which keeps writes few.
    operations.Publish(operations::kEventProgress, op);
    if (throttle.Due()) operations.Persist(op);
  }
  // Must come before reading the result, which the other thread writes, and before the queue and
  // request it uses go out of scope.
  transfer.join();
  return result;
}

base::Result<GameVersion> CatalogInstallService::InstallDownloaded(
    const base::Context& ctx, operations::Operation& op,
    const AvailableGameVersion& entry, const std::string& path, bool replace) {
  InstallRuntime& runtime = *ports_.runtime;
  operations::Manager& operations = runtime.Operations();
  // The download can succeed just as ctx ends. Nothing has been put in the target directory yet,
  // so the plain Cancel is enough.
  if (ctx.Done())
    return base::Fail(runtime.Cancel(path, op, CancellationOf(ctx)));
  SwitchToInstallPhase(op, entry);
  operations.SaveBestEffort(op, operations::kEventUpdated);

  const std::string target = runtime.Files().VersionPath(entry.id);
  operations::CheckpointThrottle throttle;
  // Refers to the local operation and throttle, so it is valid only during the Install call. With
  // 1 of 4 done, progress is 0.9 + 0.1 * 1 / 4 = 0.925.
  const ProgressFunc progress = [&](int64_t done, int64_t total) {
    if (total <= 0) return;
    op.progress = kInstallStart + kInstallShare * static_cast<double>(done) /
                                      static_cast<double>(total);
    op.current_bytes = done;
    op.total_bytes = total;
    op.bytes_per_second = 0;
    operations.Publish(operations::kEventProgress, op);
    if (throttle.Due()) operations.Persist(op);
  };
  base::Result<InstalledFiles> files =
      ports_.package_installer->Install(ctx, path, target, progress);
  if (!files) {
    if (base::IsCancellation(files.error())) {
      return base::Fail(
          runtime.CancelInstall(path, target, entry.id, op, files.error()));
    }
    return base::Fail(runtime.FailAndClean(op, target, entry.id, files.error(),
                                           errs::kArchiveInvalid));
  }
  // The installer may finish in spite of a cancellation, so this is checked again before the
  // version is marked and recorded. The target now has files, hence CancelInstall with the target
  // path.
  if (ctx.Done()) {
    return base::Fail(
        runtime.CancelInstall(path, target, entry.id, op, CancellationOf(ctx)));
  }
  // The marker goes in before the record is stored, so a version is not recorded when its marker
  // could not be written.
  if (base::Status marked = runtime.Files().WriteMarker(target, entry.id);
      !marked) {
    return base::Fail(runtime.FailAndClean(op, target, entry.id, marked.error(),
                                           errs::kFilePermissionDenied));
  }
  const base::Time finished = runtime.Now();
  GameVersion version;
  version.id = entry.id;
  version.name = entry.name;
  version.channel = entry.channel;
  version.platform = entry.platform;
  version.architecture = entry.architecture;
  version.installation_dir = target;
  version.executable_path = files->executable_path;
  version.status = std::string(kStatusInstalled);
  version.installed_at = finished;
  version.verified_at = finished;
  version.size_bytes = files->size_bytes;
  base::Status recorded = replace
                              ? ports_.repository->UpdateVersion(ctx, version)
                              : ports_.repository->SaveVersion(ctx, version);
  if (!recorded) {
    if (base::IsCancellation(recorded.error())) {
      return base::Fail(
          runtime.CancelInstall(path, target, entry.id, op, recorded.error()));
    }
    return base::Fail(runtime.FailAndClean(
        op, target, entry.id, recorded.error(), errs::kFilePermissionDenied));
  }
  // Completion is announced only after the record is stored, so a listener that looks the version
  // up on the event can find it.
  op.status = std::string(operations::kStatusCompleted);
  op.progress = 1.0;
  // Fills the count up to the last known total, whether that came from the installer or still from
  // the download.
  op.current_bytes = op.total_bytes;
  op.finished_at = finished;
  operations.SaveBestEffort(op, operations::kEventCompleted);
  if (ports_.events != nullptr) {
    ports_.events->Publish(kEventInstalled, ToJson(version));
  }
  // The version is installed and recorded by now, so a leftover archive is logged and does not
  // turn success into failure.
  if (base::Status removed = runtime.Files().RemoveDownload(path); !removed) {
    base::log::Debug("could not remove the downloaded archive",
                     {{"path", path}, {"error", removed.error()}});
  }
  return version;
}

}  // namespace kestrune::versions
