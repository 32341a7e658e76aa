#include "internal/app/container.hpp"

#include "base/log.hpp"
#include "internal/app/accounts_wiring.hpp"
#include "internal/app/downloads_wiring.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/presence_wiring.hpp"
#include "internal/app/startup.hpp"
#include "internal/app/updates_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/updates/service.hpp"

namespace kestrune::app {

namespace {

// Accounts not validated within this time are validated again at start.
constexpr base::Duration kStaleAccountAge = std::chrono::hours(24);

}  // namespace

Container::~Container() {
  if (started_ && !shut_down_) {
    Shutdown(base::Context::Background());
  } else if (lifecycle_) {
    JoinRepairs();
    lifecycle_->Shutdown();
  }
  // Games outlive the launcher; their exit handling touches nothing once
  // the coordinator is closed.
  if (const auto* launching = services_.Find<LaunchingServices>();
      launching != nullptr && launching->coordinator != nullptr) {
    launching->coordinator->Close();
  }
}

bridge::AssetHandler* Container::ExtraAssets() {
  const auto* covers = services_.Find<InstanceCoverServices>();
  return covers != nullptr ? covers->instance_covers : nullptr;
}

void Container::Startup(const base::Context& ctx,
                        bridge::WindowControl& window) {
  lifecycle_->Startup(ctx);
  windows_->Attach(&window);
  // From here on an interrupt or termination signal quits the application;
  // one that came earlier only marked the quit. A quit while the repairs
  // run ends the run loop at once, and shut-down waits for them.
  windows_->MarkReady();
  if (tray_) {
    bridge::WindowAdapter* windows = windows_.get();
    tray_->Run(
        settings_.language, [windows] { windows->Show(); },
        [windows] { windows->QuitFromTray(); });
    base::log::Info("wire: tray started");
  } else {
    base::log::Info("wire: running without a tray icon");
  }
  // The main thread goes back to serving the page while they run.
  repairs_started_ = true;
  repair_thread_ = std::thread([this] { Repair(); });
  started_ = true;
}

void Container::Repair() {
  base::Status repaired = repairs_->Run();
  if (!repaired) {
    CloseStoreOnError(*database_);
    repaired_promise_.set_value(repaired);
    if (startup_failed_) startup_failed_(repaired.error());
    return;
  }
  StartAfterRepairs();
  repaired_promise_.set_value(base::Ok());
}

void Container::StartAfterRepairs() {
  platform::logging::SetEmitter(
      [events = events_](const platform::logging::Entry& entry) {
        events->Publish("logs:append", entry.Line());
      });
  // Tags of downloaded mods stored before tags were kept; shut-down cancels
  // it and joins it before the store of downloaded mods goes.
  lifecycle_->Go([catalog = services_.Get<ModServices>().catalog](
                     const base::Context& ctx) {
    catalog->BackfillDownloadedModTags(ctx);
  });
  // A tracked task: shut-down cancels its requests and joins it before the
  // database closes.
  lifecycle_->Go([accounts = services_.Get<AccountServices>().accounts](
                     const base::Context& ctx) {
    accounts->ValidateStaleAccounts(ctx, kStaleAccountAge);
  });
  // Sessions of earlier updates: a successful one leaves its session for
  // the helper, a killed one whatever it had.
  lifecycle_->Go([root = data_root_](const base::Context&) {
    if (base::Status purged = updates::PurgeStaleUpdateSessions(root);
        !purged) {
      errs::LogFailure("wire: could not purge stale launcher update sessions",
                       purged.error());
    }
  });
  services_.Get<PresenceServices>().presence->Connect(lifecycle_->Context());
}

base::Status Container::AwaitStartup() {
  if (!repairs_started_) {
    return base::Fail(base::Error("the launcher has not started"));
  }
  return repaired_.get();
}

void Container::JoinRepairs() {
  if (repair_thread_.joinable()) repair_thread_.join();
}

bool Container::BeforeWindowClose(const base::Context& ctx) {
  return windows_->CloseRequested(ctx);
}

void Container::SignalReceived() { windows_->ForceQuit(); }

void Container::Shutdown(const base::Context& /*ctx*/) {
  if (shut_down_.exchange(true)) return;
  // Nothing they do is cancelled halfway: the window's end waits for them.
  JoinRepairs();
  if (tray_) tray_->Stop();
  platform::logging::SetEmitter({});
  // Cancels a dial still running; the lifecycle then joins it.
  services_.Get<PresenceServices>().presence->Close();
  lifecycle_->Shutdown();
  // The download workers outlive their callers; none may write after this.
  for (platform::downloader::Manager* downloads :
       {services_.Get<DownloadServices>().downloads,
        services_.Get<UpdateServices>().update_downloads}) {
    if (downloads != nullptr) downloads->Shutdown();
  }
  launching::Coordinator* coordinator =
      services_.Get<LaunchingServices>().coordinator;
  coordinator->RecordEstablishedOnShutdown();
  coordinator->Close();
  windows_->Attach(nullptr);
  if (base::Status closed = database_->Close(); !closed) {
    errs::LogFailure("wire: could not close the database cleanly",
                     closed.error());
  }
}

}  // namespace kestrune::app
