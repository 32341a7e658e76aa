/*
 * Moves the data folder in two stages. Move, on the caller's thread, takes the gate, asks the
 * checker, prepares the relocation and hands it to a worker; RunMove then does the copy on that
 * worker and publishes its progress. Whichever stage ends the move early also gives the gate back:
 * the scope guard in Move until the worker has accepted, RunMove when the copy fails. After a
 * successful copy the gate is kept and the launcher is told to quit.
 */
#include "internal/settings/data_root_service.hpp"

#include <algorithm>
#include <mutex>

#include "base/scope_exit.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::settings {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(150);
}  // namespace

DataRootService::DataRootService(Ports ports) : ports_(std::move(ports)) {}

base::Result<DataFolder> DataRootService::Get() {
  DataFolder folder;
  KST_ASSIGN(folder.current_path, ports_.root->Current());
  KST_ASSIGN(folder.last_error, ports_.root->ReadError());
  folder.default_path = ports_.root->Home();
  return folder;
}

base::Error DataRootService::TranslateTargetFailure(const base::Error& err) {
  if (ports_.root->IsTargetNotWritable(err)) {
    return errs::New(errs::kFilePermissionDenied, kNoWriteAccessMessage);
  }
  return err;
}

base::Status DataRootService::Check(const base::Context&,
                                    const std::string& path) {
  base::Status checked = ports_.root->CheckTarget(path);
  if (!checked) return base::Fail(TranslateTargetFailure(checked.error()));
  return base::Ok();
}

void DataRootService::PublishProgress(int64_t copied, int64_t total,
                                      double progress, const char* phase) {
  ports_.events->Publish("data-folder:progress", {{"copiedBytes", copied},
                                                  {"totalBytes", total},
                                                  {"progress", progress},
                                                  {"phase", phase}});
}

base::Status DataRootService::Move(const base::Context& ctx,
                                   const std::string& path) {
  KST_TRY(ports_.gate->BeginRelocation());
  // Every refusal below returns through this guard, which opens the gate again.
  base::ScopeExit end_guard([gate = ports_.gate] { gate->EndRelocation(); });

  KST_TRY(ports_.checker->CheckDataRootRelocation(ctx));
  auto relocation = ports_.root->PrepareRelocation(path);
  if (!relocation)
    return base::Fail(TranslateTargetFailure(relocation.error()));
  PublishProgress(0, 0, 0, "preparing");

  // The worker owns the relocation; a refused start leaves it to the next
  // launch, which discards the staged copy its marker names.
  auto shared =
      std::make_shared<std::unique_ptr<Relocation>>(std::move(*relocation));
  // The job runs under the worker group's context, not the caller's, so the copy is not tied to
  // the request that started it. The shared_ptr wrapper is needed because std::function takes only
  // copyable callables, and a lambda that captures a unique_ptr is not copyable.
  bool accepted =
      ports_.workers->Go([this, shared](const base::Context& worker_ctx) {
        RunMove(worker_ctx, std::move(*shared));
      });
  if (!accepted)
    return base::Fail(errs::New(errs::kDataFolderBusy, kShuttingDownMessage));
  // From here RunMove decides when the gate opens; an armed guard would open it while the copy is
  // still running.
  end_guard.Dismiss();
  return base::Ok();
}

void DataRootService::RunMove(const base::Context& ctx,
                              std::unique_ptr<Relocation> relocation) {
  std::mutex mu;
  bool published_once = false;
  base::Time last_published{};
  auto progress = [&](int64_t copied, int64_t total) {
    std::scoped_lock lock(mu);
    // Files that grow while they are copied (the log) can carry the count
    // past the total measured before; the page shows at most all of it.
    double fraction = total > 0 ? std::min(1.0, static_cast<double>(copied) /
                                                    static_cast<double>(total))
                                : 0;
    base::Time now = ports_.now();
    // The first call and any call at fraction 1 go out; the others need 150 ms since the last one
    // sent. Of calls at 0, 100 and 160 ms, the one at 100 is dropped.
    if (published_once && now - last_published < kProgressInterval &&
        fraction < 1)
      return;
    published_once = true;
    last_published = now;
    PublishProgress(copied, total, fraction, "moving");
  };
  base::Status ran = relocation->Run(ctx, progress);
  if (!ran) {
    // Opened before the error goes out, so a listener that retries at once is not refused because
    // of this move.
    ports_.gate->EndRelocation();
    ports_.events->Publish("data-folder:error",
                           {{"message", ran.error().Text()}});
    return;
  }
  PublishProgress(0, 0, 1, "relaunching");
  // The gate stays held: the new process owns the move from here.
  if (!ctx.SleepFor(quit_delay_)) return;
  // Reached only when the wait ran its full length; a cancelled context returns above without
  // quitting.
  ports_.quitter->Quit(ctx);
}

}  // namespace kestrune::settings
