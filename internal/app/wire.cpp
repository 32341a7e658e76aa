// The start-up sequence: from an empty process to a wired container. Every
// repair runs once, on the calling thread, before the window exists and
// before any background worker can run; the services are built between the
// repairs in the order that lets each repair use what it needs.
#include <filesystem>

#include "base/log.hpp"
#include "internal/app/container.hpp"
#include "internal/app/news_wiring.hpp"
#include "internal/app/servers_wiring.hpp"
#include "internal/app/startup.hpp"
#include "internal/errs/errs.hpp"
#include "internal/language/language.hpp"
#include "internal/platform/credentials/system_backend.hpp"
#include "internal/platform/dataroot/process.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/platform/securefs/securefs.hpp"
#include "internal/transport/bridge/app_controller.hpp"
#include "internal/version/version.hpp"

namespace kestrune::app {

namespace logging = platform::logging;
namespace securefs = platform::securefs;

namespace {

constexpr char kLogFolder[] = "logs";
constexpr int kKeptLogFiles = 5;
constexpr char kDatabaseFile[] = "kestrune.db";
constexpr char kSecurityFolder[] = "security";

// Start-up calls get a token that is never cancelled and has no deadline.
base::Context StartupContext() { return base::Context::Background(); }

base::Result<platform::dataroot::Manager> NewDataRootManager(
    const std::string& home) {
  if (home.empty()) return platform::dataroot::Manager::New();
  return platform::dataroot::Manager(home,
                                     platform::dataroot::RelaunchApplication);
}

}  // namespace

void LogStartupPhase(std::string_view phase, base::Duration took) {
  std::vector<base::log::Attr> attrs = {
      {"phase", phase}, {"duration", base::FormatDuration(took)}};
  base::log::Info("wire: startup phase", attrs);
  if (took >= kSlowStartupPhase) {
    base::log::Warn("wire: slow startup phase", std::move(attrs));
  }
}

void StartupPhase(std::string_view phase, PhaseClock::time_point start) {
  LogStartupPhase(phase, std::chrono::duration_cast<base::Duration>(
                             PhaseClock::now() - start));
}

void CloseStoreOnError(platform::sqlite::Database& database) {
  if (base::Status closed = database.Close(); !closed) {
    errs::LogFailure("wire: could not close the database after a failure",
                     closed.error());
  }
}

// Fills a container step by step. Each method is one step of the sequence,
// in its order; a timed step logs its phase.
class Wiring {
 public:
  static base::Result<std::unique_ptr<Container>> Build(
      const std::string& home, const Options& options) {
    std::unique_ptr<Container> container(new Container());
    KST_TRY(Wiring(*container, options).Run(home));
    return container;
  }

 private:
  Wiring(Container& c, const Options& options) : c_(c), options_(options) {}

  base::Status Run(const std::string& home) {
    KST_TRY(PrepareDataDirectory(home));
    StartFileLog();
    KST_TRY(OpenDatabase());
    // From here on the database is open: a fatal step closes it again.
    base::Status wired = RepairAndWire();
    if (!wired) CloseStoreOnError(*c_.database_);
    return wired;
  }

  base::Status RepairAndWire() {
    KST_TRY(FinishDataFolderRelocation());
    RecoverGameSessions();
    BuildCoreServices();
    KST_TRY(ReconcileInterruptedOperations());
    BuildSettingsReaderAndWindow();
    KST_TRY(LoadSettings());
    BuildDomainServices();
    KST_TRY(ReconcileCredentials(*c_.account_rows_, *c_.credentials_,
                                 c_.data_root_));
    BuildSettingsServices();
    // The "reconcile injected credentials" phase goes here: credentials a
    // previous run left in the instances' client-settings files.
    BuildOnlineServicesAndControllers();
    return base::Ok();
  }

  std::string DataPath(const char* name) const {
    return (std::filesystem::path(c_.data_root_) / name).string();
  }

  base::Status PrepareDataDirectory(const std::string& home) {
    const PhaseClock::time_point start = PhaseClock::now();
    KST_ASSIGN(platform::dataroot::Manager manager, NewDataRootManager(home));
    c_.data_root_manager_.emplace(std::move(manager));
    base::Result<std::string> root = c_.data_root_manager_->PrepareStartup();
    if (!root) {
      return base::Fail(base::Wrap(root.error(), "prepare data directory"));
    }
    if (base::Status made = securefs::MakeDirs(*root, securefs::kDirMode);
        !made) {
      return base::Fail(base::Wrap(made.error(), "create data directory"));
    }
    if (base::Status secured =
            securefs::Apply(*root, securefs::kDirMode, /*inheritable=*/true);
        !secured) {
      return base::Fail(base::Wrap(secured.error(), "secure data directory"));
    }
    c_.data_root_ = *root;
    StartupPhase("prepare data directory", start);
    base::log::Info("wire: data directory ready", {{"root", c_.data_root_}});
    return base::Ok();
  }

  // A log file that cannot be opened leaves the ring alone; start-up goes on.
  void StartFileLog() {
    logging::SetFileHeader(
        logging::FileHeader(version::Version(), base::Now()));
    logging::SetLogDirectory(DataPath(kLogFolder), kKeptLogFiles);
  }

  base::Status OpenDatabase() {
    const PhaseClock::time_point start = PhaseClock::now();
    auto database = platform::sqlite::Database::Open(DataPath(kDatabaseFile));
    if (!database) {
      return base::Fail(base::Wrap(database.error(), "open database"));
    }
    c_.database_ = std::move(*database);
    StartupPhase("open database", start);
    base::log::Info("wire: database opened");
    return base::Ok();
  }

  base::Status FinishDataFolderRelocation() {
    const PhaseClock::time_point start = PhaseClock::now();
    base::Status finished = c_.data_root_manager_->FinalizePrevious(
        [this](const std::string& previous, const std::string& current) {
          return RewriteStoredPaths(previous, current);
        });
    if (!finished) {
      return base::Fail(
          base::Wrap(finished.error(), "finish data folder relocation"));
    }
    StartupPhase("finish data folder relocation", start);
    return base::Ok();
  }

  // Called when the data folder has just moved from `previous`.
  base::Status RewriteStoredPaths(const std::string& previous,
                                  const std::string& current) {
    KST_TRY(c_.database_->RelocatePaths(StartupContext(), previous, current));
    // The recorded paths of downloaded mod files are rewritten here once
    // their store exists; that failure is only a warning.
    return base::Ok();
  }

  void RecoverGameSessions() {
    const PhaseClock::time_point start = PhaseClock::now();
    c_.session_rows_ =
        std::make_unique<platform::sqlite::SessionRows>(c_.database_);
    c_.sessions_ = std::make_unique<sessions::Service>(*c_.session_rows_);
    if (base::Status recovered = c_.sessions_->RecoverOpen(StartupContext());
        !recovered) {
      errs::LogFailure("wire: could not recover interrupted game sessions",
                       recovered.error());
    }
    StartupPhase("recover game sessions", start);
  }

  void BuildCoreServices() {
    // The statistics service over the sessions service goes first.
    c_.lifecycle_ = std::make_unique<Lifecycle>();
    c_.workers_ = std::make_unique<LifecycleWorkers>(*c_.lifecycle_);
    c_.events_ = std::make_shared<bridge::EventAdapter>();
    c_.operation_rows_ =
        std::make_unique<platform::sqlite::OperationRows>(c_.database_);
    c_.operations_ = std::make_unique<operations::Manager>(
        *c_.operation_rows_, *c_.workers_, c_.events_.get());
  }

  base::Status ReconcileInterruptedOperations() {
    const PhaseClock::time_point start = PhaseClock::now();
    base::Result<int64_t> marked =
        c_.operations_->ReconcileInterrupted(StartupContext(), base::Now());
    if (!marked) {
      return base::Fail(
          base::Wrap(marked.error(), "reconcile interrupted operations"));
    }
    StartupPhase("reconcile interrupted operations", start);
    return base::Ok();
  }

  // Signals reach the window adapter through the container's
  // SignalReceived: the shell watches them for the whole run.
  void BuildSettingsReaderAndWindow() {
    c_.setting_rows_ =
        std::make_unique<platform::sqlite::SettingRows>(c_.database_);
    c_.settings_reader_ = std::make_unique<settings::Reader>(
        *c_.setting_rows_, [](std::string_view text) {
          return language::NormalizeLanguage(text);
        });
    Container& c = c_;
    c_.windows_ = std::make_unique<bridge::WindowAdapter>(
        *c_.settings_reader_,
        [&c] { return c.tray_ != nullptr && c.tray_->HostConnected(); });
  }

  base::Status LoadSettings() {
    const PhaseClock::time_point start = PhaseClock::now();
    base::Result<settings::Settings> loaded =
        c_.settings_reader_->Get(StartupContext());
    if (!loaded) return base::Fail(base::Wrap(loaded.error(), "load settings"));
    settings_ = std::move(*loaded);
    c_.tray_language_ = settings_.language;
    StartupPhase("load settings", start);
    return base::Ok();
  }

  // From the download manager up to the launch coordinator. The mutation
  // gate and the instance slot are the container's own members; the rest
  // goes here in this order: the HTTP downloader and the shared download
  // manager (DownloadsParallel from settings_, at least 1), the version
  // catalog and the game-version services, the instance query service,
  // presence, the instance directory storage, the instance create service,
  // the running-game registry over the slot, the mod database client, the
  // downloaded-mod store, the publish function and the late-bound cells,
  // snapshots, recovery, the installed-mods service, the mod task manager,
  // the mod catalog service, the instance update, delete and clone
  // services, the account service client, the credential store, accounts,
  // Optimum, the .NET detector and the launch coordinator, whose account
  // clean-up fills the accounts service's cell.
  void BuildDomainServices() {
    WirePresence();
    BuildCredentialStore();
  }

  // Without an application identifier presence gets no dialer and never
  // opens a socket.
  void WirePresence() {
    c_.presence_settings_ =
        std::make_unique<PresenceSettings>(*c_.settings_reader_);
    presence::Dialer dialer;
    if (!options_.discord_app_id.empty()) dialer = DiscordDialer();
    c_.presence_ = std::make_unique<presence::Service>(
        options_.discord_app_id,
        presence::Service::Ports{.settings = c_.presence_settings_.get(),
                                 .dialer = std::move(dialer),
                                 .workers = c_.workers_.get(),
                                 .now = base::Now});
  }

  // The one credential store: the accounts service's secrets and journal
  // and the start-up repair share it, so one lock orders every journal
  // write.
  void BuildCredentialStore() {
    c_.account_rows_ =
        std::make_unique<platform::sqlite::AccountRows>(c_.database_);
    c_.credentials_ = std::make_shared<platform::credentials::Store>(
        std::make_shared<platform::credentials::SystemBackend>(),
        (std::filesystem::path(c_.data_root_) / kSecurityFolder /
         platform::credentials::kPendingFileName)
            .string());
  }

  void BuildSettingsServices() {
    // The shared download manager becomes the download limiter here.
    c_.settings_service_ = std::make_unique<settings::Service>(
        *c_.setting_rows_, *c_.settings_reader_, /*limiter=*/nullptr);
    c_.data_root_port_ =
        std::make_unique<DataRootAdapter>(*c_.data_root_manager_);
    c_.relocation_gate_ = std::make_unique<RelocationGateAdapter>(c_.gate_);
    c_.relocation_checker_ =
        std::make_unique<OperationsRelocationChecker>(*c_.operations_);
    c_.data_root_service_ = std::make_unique<settings::DataRootService>(
        settings::DataRootService::Ports{
            .root = c_.data_root_port_.get(),
            .gate = c_.relocation_gate_.get(),
            .checker = c_.relocation_checker_.get(),
            .workers = c_.workers_.get(),
            .events = c_.events_.get(),
            .quitter = c_.windows_.get(),
            .now = base::Now,
        });
  }

  // Instance packages, the import of existing game data, the self-update
  // and the dialog adapter follow news; the instance-cover handler goes
  // last.
  void BuildOnlineServicesAndControllers() {
    c_.servers_ = WireServers(c_.database_, c_.gate_, *c_.events_);
    c_.news_ = WireNews(c_.database_, c_.data_root_);
    BindControllers();
  }

  // In binding order. The other controllers follow the AppController:
  // accounts, game versions, instances, servers, news, mod manager, mod
  // catalog, instance packages, launch, statistics, operations, snapshots,
  // last known good, log, settings, launcher update and presence.
  void BindControllers() {
    bridge::AppController::BindTo(c_.controllers_,
                                  std::make_shared<bridge::AppController>());
  }

  Container& c_;
  const Options& options_;
  settings::Settings settings_;
};

base::Result<std::unique_ptr<Container>> NewWithHome(const std::string& home,
                                                     const Options& options) {
  return Wiring::Build(home, options);
}

base::Result<std::unique_ptr<Container>> NewWithHome(const std::string& home) {
  return NewWithHome(home, Options{});
}

base::Result<std::unique_ptr<Container>> New() { return NewWithHome(""); }

}  // namespace kestrune::app
