// The start-up sequence: from an empty process to a wired container. Every
// repair runs once; the services are built between the repairs in the order
// that lets each repair use what it needs. The repairs that go over the
// whole library (interrupted restores and the operations they held,
// injected credentials, interrupted creations) are only added here, in that
// order: the container runs them once the window has asked for its page,
// before any of the page's calls and any background task.
#include <filesystem>
#include <set>

#include "base/file.hpp"
#include "base/log.hpp"
#include "internal/app/accounts_wiring.hpp"
#include "internal/app/container.hpp"
#include "internal/app/credentials_wiring.hpp"
#include "internal/app/data_import_wiring.hpp"
#include "internal/app/downloads_wiring.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/news_wiring.hpp"
#include "internal/app/packages_wiring.hpp"
#include "internal/app/presence_wiring.hpp"
#include "internal/app/recovery_wiring.hpp"
#include "internal/app/running_games.hpp"
#include "internal/app/servers_wiring.hpp"
#include "internal/app/settings_wiring.hpp"
#include "internal/app/shell_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/app/startup.hpp"
#include "internal/app/updates_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/app/wiring.hpp"
#include "internal/buildinfo/version.hpp"
#include "internal/errs/errs.hpp"
#include "internal/language/language.hpp"
#include "internal/platform/dataroot/process.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::app {

namespace logging = platform::logging;
namespace securefs = platform::securefs;

namespace {

constexpr char kLogFolder[] = "logs";
constexpr int kKeptLogFiles = 5;
constexpr char kDatabaseFile[] = "kestrune.db";

// Start-up calls get a token that is never cancelled and has no deadline.
base::Context StartupContext() { return base::Context::Background(); }

base::Result<platform::dataroot::Manager> NewDataRootManager(
    const std::string& home) {
  if (home.empty()) return platform::dataroot::Manager::New();
  return platform::dataroot::Manager(home,
                                     platform::dataroot::RelaunchApplication);
}

// The trust anchor a test run adds; a file that cannot be read, or holds no
// certificate, is a fatal start-up failure rather than a silent default.
base::Result<std::string> ReadExtraCertificate(const std::string& path) {
  base::Result<std::string> pem = base::ReadFile(path);
  if (!pem) {
    return base::Fail(
        fmt::format("read extra certificate file {}", base::Quote(path)));
  }
  if (pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return base::Fail(
        fmt::format("extra certificate file {} holds no "
                    "certificate",
                    base::Quote(path)));
  }
  return pem;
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
    container->options_ = options;
    if (!options.extra_ca_file.empty()) {
      base::Result<std::string> pem =
          ReadExtraCertificate(options.extra_ca_file);
      if (!pem) return base::Fail(pem.error());
      container->extra_ca_pem_ = std::move(*pem);
    }
    KST_TRY(Wiring(*container).Run(home));
    return container;
  }

 private:
  explicit Wiring(Container& c) : c_(c) {}

  base::Status Run(const std::string& home) {
    KST_TRY(PrepareDataDirectory(home));
    StartFileLog();
    KST_TRY(OpenDatabase());
    c_.repairs_ = std::make_unique<StartupRepairs>(c_.database_);
    // From here on the database is open: a fatal step closes it again.
    base::Status wired = RepairAndWire();
    if (!wired) CloseStoreOnError(*c_.database_);
    return wired;
  }

  base::Status RepairAndWire() {
    KST_TRY(FinishDataFolderRelocation());
    RecoverGameSessions();
    BuildCoreServices();
    AddFinishInterruptedRestores();
    AddReconcileInterruptedOperations();
    BuildSettingsReaderAndWindow();
    KST_TRY(LoadSettings());
    Core core = CoreOf();
    WireShell(core, c_.services_);
    WireDownloads(core, c_.services_);
    WireVersions(core, c_.services_);
    WirePresence(core, c_.services_);
    WireCredentials(core, c_.services_);
    WireAccounts(core, c_.services_);
    const CredentialServices& stored = c_.services_.Get<CredentialServices>();
    KST_TRY(ReconcileCredentials(*stored.account_rows, *stored.credentials,
                                 c_.data_root_));
    // The coordinator is the data-folder move's relocation check.
    WireLaunching(core, c_.services_);
    AdoptSurvivingGames();
    WireSettings(core, c_.services_);
    AddReconcileInjectedCredentials();
    WireServers(core, c_.services_);
    WireNews(core, c_.services_);
    WireSnapshots(core, c_.services_);
    WireRecovery(core, c_.services_);
    WireInstances(core, c_.services_);
    WireMods(core, c_.services_);
    WirePackages(core, c_.services_);
    WireDataImport(core, c_.services_);
    WireInstanceCovers(core, c_.services_);
    WireUpdates(core, c_.services_);
    BindControllers(core, c_.services_, c_.controllers_);
    return base::Ok();
  }

  // Credentials a previous run left in the instances' client-settings
  // files; every instance's failure, joined, ends the start.
  void AddReconcileInjectedCredentials() {
    launching::Coordinator* coordinator =
        c_.services_.Get<LaunchingServices>().coordinator;
    c_.repairs_->Add(
        [coordinator](StartupRepairs::Library& library) -> base::Status {
          const PhaseClock::time_point start = PhaseClock::now();
          if (!library) return base::Fail(library.error());
          KST_TRY(coordinator->ReconcileInjectedCredentials(*library));
          StartupPhase("reconcile injected credentials", start);
          return base::Ok();
        });
  }

  // What the features are wired with, once the settings are loaded.
  Core CoreOf() {
    return Core{
        .options = c_.options_,
        .extra_ca_pem = c_.extra_ca_pem_,
        .data_root = c_.data_root_,
        .data_root_manager = *c_.data_root_manager_,
        .settings = c_.settings_,
        .database = c_.database_,
        .events = *c_.events_,
        .workers = *c_.workers_,
        .operations = *c_.operations_,
        .sessions = *c_.sessions_,
        .settings_reader = *c_.settings_reader_,
        .windows = *c_.windows_,
        .gate = c_.gate_,
        .slot = c_.slot_,
        .keep = c_.kept_,
        .repairs = *c_.repairs_,
    };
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
        logging::FileHeader(buildinfo::Version(), base::Now()));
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

  // Called when the data folder has just moved from `previous`. The
  // database's paths must follow; the cached mods' records only help the
  // library find its files, so their failure leaves the move standing.
  base::Status RewriteStoredPaths(const std::string& previous,
                                  const std::string& current) {
    KST_TRY(c_.database_->RelocatePaths(StartupContext(), previous, current));
    platform::modstorage::Store moved(DownloadedModsRoot(current));
    if (base::Status rewritten =
            moved.RelocateOldRoot(StartupContext(), previous);
        !rewritten) {
      errs::LogFailure(
          "wire: could not rewrite cached mod paths after the data folder "
          "move",
          rewritten.error());
    }
    return base::Ok();
  }

  void RecoverGameSessions() {
    const PhaseClock::time_point start = PhaseClock::now();
    c_.session_rows_ =
        std::make_unique<platform::sqlite::SessionRows>(c_.database_);
    c_.sessions_ = std::make_unique<sessions::Service>(*c_.session_rows_);
    c_.surviving_games_ = GameIdentityFiles(RunningGamesFolder()).Survivors();
    std::set<std::string> still_running;
    for (const launching::SurvivingGame& game : c_.surviving_games_) {
      still_running.insert(game.session_id);
    }
    if (base::Status recovered =
            c_.sessions_->RecoverOpen(StartupContext(), still_running);
        !recovered) {
      errs::LogFailure("wire: could not recover interrupted game sessions",
                       recovered.error());
    }
    StartupPhase("recover game sessions", start);
  }

  std::string RunningGamesFolder() const {
    return DataPath("cache/running-games");
  }

  // A failure leaves the game running unwatched, as before this run.
  void AdoptSurvivingGames() {
    launching::Coordinator& coordinator =
        *c_.services_.Get<LaunchingServices>().coordinator;
    for (launching::SurvivingGame& game : c_.surviving_games_) {
      const std::string session_id = game.session_id;
      if (base::Status adopted =
              coordinator.Adopt(StartupContext(), std::move(game));
          !adopted) {
        errs::LogFailure("wire: could not watch a game an earlier run started",
                         adopted.error());
      }
    }
    c_.surviving_games_.clear();
  }

  void BuildCoreServices() {
    c_.lifecycle_ = std::make_unique<Lifecycle>();
    c_.workers_ = std::make_unique<LifecycleWorkers>(*c_.lifecycle_);
    c_.events_ = std::make_shared<bridge::EventAdapter>();
    c_.operation_rows_ =
        std::make_unique<platform::sqlite::OperationRows>(c_.database_);
    c_.operations_ = std::make_unique<operations::Manager>(
        *c_.operation_rows_, *c_.workers_, c_.events_.get());
  }

  // Restores a killed run left between the swap and the record rebuild,
  // before their operations count as interrupted.
  void AddFinishInterruptedRestores() {
    c_.repairs_->Add(
        [database = c_.database_](StartupRepairs::Library& library) {
          const PhaseClock::time_point start = PhaseClock::now();
          FinishInterruptedRestores(database, library);
          StartupPhase("finish interrupted restores", start);
          return base::Ok();
        });
  }

  void AddReconcileInterruptedOperations() {
    operations::Manager* operations = c_.operations_.get();
    c_.repairs_->Add([operations](StartupRepairs::Library&) -> base::Status {
      const PhaseClock::time_point start = PhaseClock::now();
      base::Result<int64_t> marked =
          operations->ReconcileInterrupted(StartupContext(), base::Now());
      if (!marked) {
        return base::Fail(
            base::Wrap(marked.error(), "reconcile interrupted operations"));
      }
      StartupPhase("reconcile interrupted operations", start);
      return base::Ok();
    });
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
    c_.settings_ = std::move(*loaded);
    StartupPhase("load settings", start);
    return base::Ok();
  }

  Container& c_;
};

base::Result<std::unique_ptr<Container>> NewWithHome(const std::string& home,
                                                     const Options& options) {
  return Wiring::Build(home, options);
}

base::Result<std::unique_ptr<Container>> New() { return NewWithHome(""); }

}  // namespace kestrune::app
