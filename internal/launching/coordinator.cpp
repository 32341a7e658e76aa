/*
 * Starts games, follows each one until it ends and keeps credentials, records and the running list
 * in step with it. LaunchWith does the start: it validates, writes the credentials, opens the log,
 * starts the process, saves the session and registers the game, then hands its gate admission to a
 * detached thread in WaitForGame, which cleans up at exit. Adopt joins the same path for a game of
 * an earlier run. Those threads share the Shared record with the coordinator, so they may outlive
 * it; Close keeps them off the ports afterwards.
 */
#include "internal/launching/coordinator.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "base/id.hpp"
#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "base/wait_group.hpp"
#include "internal/errs/errs.hpp"
#include "internal/instances/instance.hpp"

namespace kestrune::launching {

namespace {

namespace fs = std::filesystem;

// Set last in LaunchWith, so neither global nor instance variables can replace it.
constexpr char kInstanceDirVariable[] = "KESTRUNE_INSTANCE_DIR";
constexpr char kOptiTimeModId[] = "optitime";
constexpr int kRelocationOperationWindow = 1000;

constexpr char kAlreadyRunning[] = "This instance is already running";
constexpr char kAccountGone[] = "The selected account no longer exists";
constexpr char kOptimumInUse[] =
    "This Optimum installation is already being used by another running "
    "instance";

bool IsOptimum(const instances::Instance& instance) {
  return instance.game_client == instances::kOptimum;
}

bool Blank(std::string_view text) { return base::TrimSpace(text).empty(); }

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string PathIn(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / name).string();
}

// The launch time in local time: 20261231-134501.123456789.
std::string LogStamp(base::Time t) {
  // floor rounds towards the past, so the fraction stays between 0 and 999999999 even for a time
  // before 1970, and the nine-digit field shows no sign.
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  time_t whole = static_cast<time_t>(seconds.time_since_epoch().count());
  struct tm local {};
  localtime_r(&whole, &local);
  int64_t nanos = (t - seconds).count();
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}.{:09}",
                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec, nanos);
}

// Runs `work` under one gate admission, so a data-folder move cannot start
// meanwhile.
base::Status UnderGate(const Coordinator::Ports& ports,
                       const std::function<base::Status()>& work) {
  KST_TRY(ports.gate->Begin());
  // Created only after Begin succeeded: a refused admission must not be ended.
  base::ScopeExit end_gate([&ports] { ports.gate->End(); });
  return work();
}

// Lists every instance and hands them to `sweep`, both under one gate
// admission.
base::Status OverAllInstances(
    const Coordinator::Ports& ports, const base::Context& ctx,
    const std::function<base::Status(std::vector<instances::Instance>&)>&
        sweep) {
  return UnderGate(ports, [&]() -> base::Status {
    KST_ASSIGN(std::vector<instances::Instance> all,
               ports.instances->ListInstances(ctx));
    return sweep(all);
  });
}

// From this many instances on, the start-up reconciliation shares the
// folders out to a few threads: each instance's files are its own, and the
// calls are mostly waits on the file system.
constexpr size_t kSharedOutFrom = 64;
constexpr unsigned kReconcileThreads = 4;

// Calls `work` for every index below `count` and returns once all calls
// returned; each index is called once, on this thread or a helper.
void ForEachIndex(size_t count, const std::function<void(size_t)>& work) {
  // hardware_concurrency may return 0 when the number is unknown, and clamp makes that 1. 100
  // instances on 8 cores give 4 threads, three helpers and this one; 63 instances stay on this
  // thread.
  const unsigned threads = count < kSharedOutFrom
                               ? 1
                               : std::clamp(std::thread::hardware_concurrency(),
                                            1u, kReconcileThreads);
  std::atomic<size_t> next = 0;
  auto take_turns = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  // Declared after next and take_turns, which the helpers use by reference, so the jthreads are
  // joined in this vector's destructor before those two go away. That join is also what makes the
  // function return only after all calls.
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(take_turns);
  take_turns();
}

// Clears stale injected credentials and restricts the Logs folder of every
// instance of `all` whose folder is there; the failures of all joined.
base::Status ReconcileListedInstances(
    const Coordinator::Ports& ports, ClientSettingsPatcher& patcher,
    const std::vector<instances::Instance>& all) {
  std::vector<const instances::Instance*> present;
  for (const instances::Instance& instance : all) {
    std::error_code ec;
    // A missing folder is a warning and no failure, so it does not fail the whole sweep. With the
    // error_code overload a folder that cannot be examined is treated the same way instead of
    // throwing.
    if (!fs::is_directory(instance.directory, ec)) {
      base::log::Warn(
          "instance directory is missing; skipping stale "
          "credential cleanup",
          {{"instance", instance.name}});
      continue;
    }
    present.push_back(&instance);
  }
  // One slot per present instance, written only by the thread that drew its index, so no lock is
  // needed and the failures keep the list's order. The patcher, and the logs port below, must bear
  // calls from several threads at once for different folders.
  std::vector<base::Status> reconciled(present.size());
  ForEachIndex(present.size(), [&](size_t i) {
    reconciled[i] =
        patcher.Reconcile(PathIn(present[i]->directory, kClientSettingsFile));
  });
  std::vector<base::Status> hardened(present.size());
  ForEachIndex(present.size(), [&](size_t i) {
    hardened[i] =
        ports.logs->Harden(PathIn(present[i]->directory, kLogsFolder));
  });
  std::vector<base::Error> failures;
  for (size_t i = 0; i < present.size(); ++i) {
    if (reconciled[i]) continue;
    base::Error app = errs::New(errs::kClientSettingsError,
                                "Could not clear stale instance authentication",
                                reconciled[i].error());
    failures.push_back(base::Errorf(app,
                                    "instance {}: reconcile client "
                                    "settings: {}",
                                    base::Quote(present[i]->name), app.Text()));
  }
  for (size_t i = 0; i < present.size(); ++i) {
    if (hardened[i]) continue;
    failures.push_back(base::Errorf(
        hardened[i].error(), "instance {}: harden logs: {}",
        base::Quote(present[i]->name), hardened[i].error().Text()));
  }
  if (failures.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(failures)));
}

// host:4000 passes, while host/path and "my host" fail. Length is counted in bytes, and exactly
// kMaxServerAddressBytes is still allowed. Blanks at either end must be trimmed before, as
// LaunchServer does.
bool ValidServerAddress(std::string_view address) {
  return !address.empty() && address.size() <= kMaxServerAddressBytes &&
         address.find_first_of(" \t\r\n/?#") == std::string_view::npos;
}

}  // namespace

// What the coordinator and every exit handling share. Exit handling holds
// a use while it touches the ports; Close waits for uses to end and refuses
// new ones.
struct Coordinator::Shared {
  explicit Shared(Ports p) : ports(std::move(p)) {}

  bool Enter() { return users.Add(); }
  void Leave() { users.Done(); }
  void Close() { users.Close(); }

  ClientSettingsPatcher* Patcher() const { return patcher.load(); }

  void ClearCredentials(const std::function<base::Status()>& cleanup,
                        const std::string& instance_name) const {
    // Empty for a launch without an account, where nothing was injected. A failure is logged and
    // not returned, so it neither hides the launch error in LaunchWith nor stops the exit steps in
    // WaitForGame.
    if (!cleanup) return;
    if (base::Status cleared = cleanup(); !cleared) {
      base::log::Error(
          "could not remove injected credentials",
          {{"instance", instance_name}, {"error", cleared.error()}});
    }
  }

  static void CloseLog(LaunchLog* log, const std::string& instance_name) {
    if (log == nullptr) return;  // an adopted game's log is not ours
    if (base::Status closed = log->Close(); !closed) {
      base::log::Debug(
          "could not close the instance log file",
          {{"instance", instance_name}, {"error", closed.error()}});
    }
  }

  void WaitForGame(instances::Instance instance,
                   std::shared_ptr<Process> process, std::string session_id,
                   base::Time started, std::shared_ptr<LaunchLog> log,
                   std::function<base::Status()> cleanup,
                   std::function<void()> stop_watch);

  Ports ports;
  // Atomic because SetClientSettingsPatcher may replace it while other threads launch or
  // reconcile; those load it once and keep that pointer for the whole call.
  std::atomic<ClientSettingsPatcher*> patcher{nullptr};
  base::WaitGroup users;
};

// Runs on its own detached thread and blocks until the process ends. It takes over one gate
// admission and one registry entry from LaunchWith or Adopt and gives both back, unless the
// coordinator was closed in the meantime.
void Coordinator::Shared::WaitForGame(
    instances::Instance instance, std::shared_ptr<Process> process,
    std::string session_id, base::Time started, std::shared_ptr<LaunchLog> log,
    std::function<base::Status()> cleanup, std::function<void()> stop_watch) {
  ProcessExit exit = process->Wait();
  // The watcher and the log are this task's own; everything else belongs
  // to the launcher, which may be shutting down.
  if (!Enter()) {
    // On this path the admission, the registry entry and the credentials stay as they are;
    // ReconcileInjectedCredentials can clear the credentials later.
    stop_watch();
    CloseLog(log.get(), instance.name);
    return;
  }
  Registry& registry = *ports.registry;
  // The entry stays until the credentials are gone and the record is
  // saved, so a relaunch cannot meet this run's clean-up half way.
  registry.MarkExiting(instance.id);
  stop_watch();
  CloseLog(log.get(), instance.name);
  ClearCredentials(cleanup, instance.name);

  base::Duration elapsed = ports.now() - started;
  // Cut to whole seconds for the session and the event, so 59.9 seconds are stored as 59. The
  // start-up comparison below uses the uncut elapsed time.
  int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  bool crashed = static_cast<bool>(exit.error) || exit.code != 0;
  if (crashed) {
    std::vector<base::log::Attr> attrs = {{"instance", instance.name},
                                          {"exitCode", exit.code}};
    if (exit.error) attrs.emplace_back("error", exit.error);
    base::log::Warn("game exited with an error", std::move(attrs));
  } else {
    base::log::Info("game exited", {{"instance", instance.name},
                                    {"exitCode", exit.code},
                                    {"seconds", seconds}});
  }
  // Only a crash inside the window counts as a failed launch: with a window of 30 seconds, exit
  // code 1 after 29 seconds calls the recovery and after 30 it does not. It runs before the
  // admission ends, so the data folder cannot move meanwhile.
  if (crashed && elapsed < ports.startup_window)
    ports.recovery->HandleFailedLaunch(instance);

  base::Context background;
  if (base::Status finished = ports.sessions->Finish(
          background, session_id, exit.code, crashed, seconds);
      !finished) {
    base::log::Warn("could not persist the finished session",
                    {{"instance", instance.name},
                     {"sessionId", session_id},
                     {"error", finished.error()}});
  }
  if (base::Status saved = ports.instances->SaveInstanceRunState(
          background, instance.id, instances::kStatusReady, std::nullopt,
          ports.now());
      !saved) {
    base::log::Warn("could not persist the instance after the game exited",
                    {{"instance", instance.name}, {"error", saved.error()}});
  }
  // Has to come before the presence check below, which would otherwise still find this instance
  // and not report the last game as stopped. By the time game:exited is published, the instance no
  // longer counts as running.
  registry.Stop(instance.id);
  if (ports.events != nullptr) {
    ports.events->Publish("game:exited", events::Payload{
                                             {"instanceId", instance.id},
                                             {"sessionId", session_id},
                                             {"exitCode", exit.code},
                                             {"crashed", crashed},
                                             {"durationSeconds", seconds},
                                         });
  }
  if (ports.identities != nullptr) ports.identities->Forget(session_id);
  if (ports.presence != nullptr && registry.RunningInstanceIds().empty())
    ports.presence->GameStopped();
  // Last use of the ports. The admission ends after all saving, so a data-folder move cannot start
  // before; Leave comes after that, because Close may return and the ports may go away once the
  // last use is over.
  ports.gate->End();
  Leave();
}

// Takes a game that an earlier launcher run started back into the running list, so it can be
// stopped and its exit is recorded like that of a game started here. The instance is read before
// the gate is entered, so an unknown id returns without an admission to end.
base::Status Coordinator::Adopt(const base::Context& ctx, SurvivingGame game) {
  const Ports& ports = shared_->ports;
  KST_ASSIGN(instances::Instance instance,
             ports.instances->GetInstance(ctx, game.instance_id));
  KST_TRY(ports.gate->Begin());
  // No return with a failure follows the admission above, since a failed save is only logged, so
  // the admission passes to WaitForGame, which ends it.
  if (base::Status saved = ports.instances->SaveInstanceRunState(
          ctx, instance.id, instances::kStatusRunning, game.started,
          ports.now());
      !saved) {
    base::log::Warn("could not persist the running instance",
                    {{"instance", instance.name}, {"error", saved.error()}});
  }
  RunningGame running;
  running.process = game.process;
  running.session_id = game.session_id;
  running.started = game.started;
  running.client = instance.game_client;
  running.cleanup = [] { return base::Ok(); };
  // Registered before the thread starts: a game that ends at once must find its entry when
  // WaitForGame marks it as exiting.
  ports.registry->Start(instance.id, std::move(running));
  if (ports.presence != nullptr) ports.presence->GameStarted();
  base::log::Warn("a game an earlier run started still runs",
                  {{"instance", instance.name}, {"pid", game.process->Pid()}});
  std::thread([shared = shared_, instance, process = game.process,
               session_id = game.session_id, started = game.started] {
    shared->WaitForGame(
        instance, process, session_id, started, nullptr,
        [] { return base::Ok(); }, [] {});
  }).detach();
  return base::Ok();
}

Coordinator::Coordinator(Ports ports)
    : shared_(std::make_shared<Shared>(std::move(ports))) {
  shared_->patcher = shared_->ports.client_settings;
  if (!shared_->ports.new_id) shared_->ports.new_id = base::NewId;
  if (!shared_->ports.wait) {
    shared_->ports.wait = [](const base::Context& ctx, base::Duration d) {
      return ctx.SleepFor(d);
    };
  }
}

Coordinator::~Coordinator() = default;

// Waits for exit handling that already holds a use and makes later exits skip the ports. The ports
// must stay alive at least until this returns; Shared itself is kept alive by the threads that
// hold it.
void Coordinator::Close() { shared_->Close(); }

void Coordinator::SetClientSettingsPatcher(ClientSettingsPatcher* patcher) {
  shared_->patcher = patcher;
}

std::vector<std::string> Coordinator::RunningInstanceIds() const {
  return shared_->ports.registry->RunningInstanceIds();
}

base::Result<sessions::PlaySession> Coordinator::Launch(
    const base::Context& ctx, std::string_view instance_id,
    std::optional<std::string> account_id) {
  return LaunchWith(ctx, instance_id, account_id, "");
}

base::Result<sessions::PlaySession> Coordinator::LaunchServer(
    const base::Context& ctx, std::string_view instance_id,
    std::optional<std::string> account_id, std::string_view address) {
  // Trimmed before the check, which refuses inner blanks. A blank address must fail here:
  // LaunchWith takes an empty one as a launch without a server and would start the game without
  // connecting.
  std::string_view trimmed = base::TrimSpace(address);
  if (!ValidServerAddress(trimmed)) {
    return base::Fail(
        errs::New(errs::kValidationError, "Enter a valid server address"));
  }
  return LaunchWith(ctx, instance_id, account_id, std::string(trimmed));
}

std::string LaunchIssue(const base::Error& err) {
  const errs::AppError* app = errs::Find(err);
  if (app != nullptr && !Blank(app->message)) return app->message;
  return "Optimum could not be prepared for launch. Configure Optimum or "
         "switch this instance to Vanilla";
}

// Finds what to start and in which folder. For Vanilla, /opt/vs/Vintagestory runs in /opt/vs; for
// Optimum the resolver decides from the configured path and that same folder. One launch comes
// through here twice, first in ValidateLaunch and then in LaunchWith itself, so it must stay free
// of lasting effects.
base::Result<OptimumTarget> Coordinator::ResolveLaunchTarget(
    const base::Context& ctx, const instances::Instance& instance,
    const versions::GameVersion& version) {
  std::string game_folder =
      fs::path(version.executable_path).parent_path().string();
  if (!IsOptimum(instance)) {
    return OptimumTarget{version.executable_path, game_folder, false};
  }
  const Ports& ports = shared_->ports;
  if (ports.optimum == nullptr) {
    return base::Fail(errs::New(
        errs::kValidationError,
        "Optimum support is unavailable. Switch this instance to Vanilla"));
  }
  KST_ASSIGN(settings::Settings settings, ports.settings->Get(ctx));
  KST_ASSIGN(OptimumTarget target,
             ports.optimum->Resolve(settings.optimum_path, game_folder));
  if (target.exclusive && ports.registry->ClientRunning(instances::kOptimum))
    return base::Fail(errs::New(errs::kValidationError, kOptimumInUse));
  return target;
}

// Picks the first that applies: the requested account, the instance's default, the account flagged
// as default, none. A blank id counts as absent, but an id that is given and cannot be read is an
// error and does not fall through to the next choice, so the game does not start under another
// account.
base::Result<std::optional<std::string>> Coordinator::ResolveAccountId(
    const base::Context& ctx, const std::optional<std::string>& requested,
    const instances::Instance& instance) {
  accounts::AccountReader* accounts = shared_->ports.accounts;
  auto existing =
      [&](const std::string& id) -> base::Result<std::optional<std::string>> {
    if (accounts == nullptr)
      return base::Fail(errs::New(errs::kAccountNotFound, "Account not found"));
    KST_TRY(accounts->GetAccount(ctx, id));
    return std::optional<std::string>(id);
  };
  if (requested && !Blank(*requested)) return existing(*requested);
  if (instance.default_account_id && !Blank(*instance.default_account_id))
    return existing(*instance.default_account_id);
  if (accounts != nullptr) {
    KST_ASSIGN(std::vector<accounts::Account> all, accounts->ListAccounts(ctx));
    for (const accounts::Account& account : all) {
      if (account.is_default) return std::optional<std::string>(account.id);
    }
  }
  return std::optional<std::string>();
}

// Collects the reasons against a launch as issues, which LaunchWith joins into one error; warnings
// leave the result valid. The call itself fails only when the instance cannot be read. Without a
// version or a launch target it returns early, as the checks after that need them.
base::Result<Validation> Coordinator::ValidateLaunch(
    const base::Context& ctx, std::string_view instance_id,
    const std::optional<std::string>& account_id) {
  const Ports& ports = shared_->ports;
  KST_ASSIGN(instances::Instance instance,
             ports.instances->GetInstance(ctx, instance_id));
  Validation v;
  auto issue = [&v](std::string text) {
    v.valid = false;
    v.issues.push_back(std::move(text));
  };
  base::Result<versions::GameVersion> version =
      ports.versions->ResolveExecutable(ctx, instance.game_version_id);
  if (!version) {
    issue(errs::CodeOf(version.error()) == errs::kGameVersionNotFound
              ? "The selected game version is not installed"
              : "The Vintagestory executable could not be found");
    return v;
  }
  base::Result<OptimumTarget> target =
      ResolveLaunchTarget(ctx, instance, *version);
  if (!target) {
    issue(LaunchIssue(target.error()));
    return v;
  }
  std::error_code ec;
  if (!fs::exists(target->executable, ec) ||
      fs::is_directory(target->executable, ec)) {
    issue(IsOptimum(instance)
              ? "The configured Optimum executable could not be found. "
                "Configure Optimum or switch this instance to Vanilla"
              : "The Vintagestory executable could not be found");
  }
  base::Result<std::optional<std::string>> account =
      ResolveAccountId(ctx, account_id, instance);
  if (!account) issue(kAccountGone);
  if (account && *account) {
    // ports.accounts is not null here, because ResolveAccountId returns an id only after using
    // that port.
    base::Result<accounts::Account> read =
        ports.accounts->GetAccount(ctx, **account);
    if (!read) {
      issue(kAccountGone);
    } else if (read->status == accounts::kStatusExpired ||
               read->status == accounts::kStatusNeedsReauth) {
      issue("The selected account must be authenticated again");
    }
  } else {
    v.warnings.push_back(
        "No account is selected. The game will start without authentication "
        "data.");
  }
  if (ports.registry->Running(instance.id)) issue(kAlreadyRunning);
  if (IsOptimum(instance) && ports.mods != nullptr) {
    base::Result<bool> optitime =
        ports.mods->HasEnabledMod(instance.directory, kOptiTimeModId);
    if (!optitime) {
      base::log::Debug(
          "could not check the instance for OptiTime",
          {{"instance", instance.name}, {"error", optitime.error()}});
    } else if (*optitime) {
      v.warnings.push_back(
          "OptiTime is installed in this instance. Optimum already provides "
          "the functionality of OptiTime and using both may cause problems.");
    }
  }
  return v;
}

base::Result<sessions::PlaySession> Coordinator::LaunchWith(
    const base::Context& ctx, std::string_view instance_id,
    const std::optional<std::string>& requested_account,
    const std::string& server_address) {
  const Ports& ports = shared_->ports;
  // Until the exit handling takes the admission over, every return ends it.
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(ports.gate));
  // Held until the function returns, which is after the game is registered, so the check for a
  // running instance and the new entry fall under the same hold. Declared after the admission, so
  // a failed launch releases it before the admission ends.
  base::ScopeExit launch_lock(ports.registry->BeginLaunch());

  if (ports.registry->Busy(instance_id))
    return base::Fail(errs::New(errs::kSnapshotInProgress, kReservedMessage));
  KST_ASSIGN(instances::Instance stored,
             ports.instances->GetInstance(ctx, instance_id));
  KST_TRY(instances::RefuseWhileImporting(stored));
  KST_ASSIGN(Validation validation,
             ValidateLaunch(ctx, instance_id, requested_account));
  if (!validation.valid) {
    return base::Fail(
        errs::New(errs::kValidationError, Join(validation.issues, "; ")));
  }
  // Instance, version, target and account are resolved anew after the validation, and a failure
  // here still needs no clean-up: no credentials have been written yet.
  KST_ASSIGN(instances::Instance instance,
             ports.instances->GetInstance(ctx, instance_id));
  KST_ASSIGN(versions::GameVersion version,
             ports.versions->ResolveExecutable(ctx, instance.game_version_id));
  KST_ASSIGN(OptimumTarget target, ResolveLaunchTarget(ctx, instance, version));
  base::log::Info("launching instance",
                  {{"instance", instance.name}, {"version", version.name}});
  KST_ASSIGN(std::optional<std::string> account_id,
             ResolveAccountId(ctx, requested_account, instance));

  // The credentials of this run, and the clean-up that removes them.
  const std::string settings_path =
      PathIn(instance.directory, kClientSettingsFile);
  ClientSettingsPatcher* patcher = shared_->Patcher();
  std::function<base::Status()> cleanup;
  if (account_id) {
    if (ports.accounts == nullptr || patcher == nullptr) {
      return base::Fail(errs::New(errs::kValidationError,
                                  "Account authentication is unavailable"));
    }
    KST_ASSIGN(accounts::Account account,
               ports.accounts->ValidateAuthorizedAccount(ctx, *account_id));
    base::Result<std::function<base::Status()>> injected =
        patcher->Inject(settings_path, account);
    if (!injected) {
      return base::Fail(
          errs::New(errs::kClientSettingsError,
                    "Could not write authentication to the instance settings",
                    injected.error()));
    }
    // From here on a failure has to go through fail, which runs this clean-up; a plain return
    // would leave the credentials in the settings file.
    cleanup = std::move(*injected);
  } else if (patcher != nullptr) {
    // Without an account, what an earlier run may have left in the settings file is removed, or
    // the game could start with that run's credentials.
    if (base::Status cleared = patcher->Clear(settings_path); !cleared) {
      return base::Fail(
          errs::New(errs::kClientSettingsError,
                    "Could not clear authentication from the instance settings",
                    cleared.error()));
    }
  }
  auto fail = [&](base::Error err,
                  LaunchLog* log =
                      nullptr) -> base::Result<sessions::PlaySession> {
    if (log != nullptr) Shared::CloseLog(log, instance.name);
    shared_->ClearCredentials(cleanup, instance.name);
    return base::Fail(std::move(err));
  };

  if (base::Status laid = ports.mod_layout->EnsureLayout(instance.directory);
      !laid)
    return fail(laid.error());
  const std::string logs_dir = PathIn(instance.directory, kLogsFolder);
  if (base::Status hardened = ports.logs->Harden(logs_dir); !hardened)
    return fail(hardened.error());
  base::Result<settings::Settings> settings = ports.settings->Get(ctx);
  if (!settings) return fail(settings.error());

  // Global arguments come first, then the instance's, then the launcher's own. Global -a and
  // instance -b for folder /d give -a -b --dataPath /d, followed by --connect and the address for
  // a server launch.
  std::vector<std::string> args = settings->global_launch_arguments;
  args.insert(args.end(), instance.launch_arguments.begin(),
              instance.launch_arguments.end());
  args.insert(args.end(), {"--dataPath", instance.directory});
  if (!server_address.empty())
    args.insert(args.end(), {"--connect", server_address});

  const std::string log_path = PathIn(logs_dir, LogStamp(ports.now()) + ".log");
  base::Result<std::shared_ptr<LaunchLog>> log = ports.logs->Open(log_path);
  if (!log) return fail(log.error());
  // Names the executable only; the arguments can hold whatever the user entered and stay out of
  // this line.
  if (base::Status written = (*log)->Write(fmt::format(
          "Executing: {} [arguments omitted]\n", target.executable));
      !written) {
    return fail(errs::New(errs::kFilePermissionDenied,
                          "Could not write the launch command to the "
                          "instance log",
                          written.error()),
                log->get());
  }

  std::map<std::string, std::string> env =
      settings->global_environment_variables;
  // insert_or_assign replaces an existing name, where insert would keep it: global A=1 and
  // instance A=2 start the game with A=2.
  for (const auto& [name, value] : instance.environment_variables)
    env.insert_or_assign(name, value);
  env.insert_or_assign(kInstanceDirVariable, instance.directory);

  // The game outlives this request and the launcher itself.
  base::Result<std::shared_ptr<Process>> process = ports.launcher->Start(
      base::Context::Background(), target.executable, args,
      target.working_directory, env, (*log)->Descriptor());
  if (!process) {
    return fail(errs::New(errs::kProcessStartFailed,
                          IsOptimum(instance)
                              ? "Failed to start Optimum. Check the configured "
                                "installation or switch this instance to "
                                "Vanilla"
                              : "Failed to start Vintage Story",
                          process.error()),
                log->get());
  }

  sessions::PlaySession session;
  session.id = ports.new_id();
  session.instance_id = instance.id;
  session.account_id = account_id;
  session.version_id = version.id;
  session.process_id = (*process)->Pid();
  session.started_at = ports.now();
  // The exit handling finishes this session record, so a game without one is ended again. From the
  // run-state save onwards a failure is only logged and the launch still succeeds, because the
  // game is already running.
  if (base::Status created = ports.sessions->Create(ctx, session); !created) {
    if (base::Status killed = (*process)->Kill(); !killed) {
      base::log::Debug(
          "could not kill the game process after a failed "
          "session save",
          {{"error", killed.error()}});
    }
    return fail(created.error(), log->get());
  }
  instance.status = std::string(instances::kStatusRunning);
  instance.last_played_at = session.started_at;
  instance.updated_at = session.started_at;
  if (base::Status saved = ports.instances->SaveInstanceRunState(
          ctx, instance.id, instances::kStatusRunning, session.started_at,
          session.started_at);
      !saved) {
    base::log::Warn("could not persist the running instance",
                    {{"instance", instance.name}, {"error", saved.error()}});
  }
  if (ports.identities != nullptr) {
    ports.identities->Record(session.id, instance.id, session.started_at,
                             (*process)->Pid());
  }
  RunningGame game;
  game.process = *process;
  game.session_id = session.id;
  game.started = session.started_at;
  game.client = instance.game_client;
  game.log = *log;
  game.cleanup = cleanup;
  // All steps that can refuse the launch lie before this point. The entry must exist before the
  // worker and the exit thread start, as both look it up by the instance id.
  ports.registry->Start(instance.id, std::move(game));

  if (ports.events != nullptr)
    ports.events->Publish("game:started", sessions::ToJson(session));
  if (ports.presence != nullptr) ports.presence->GameStarted();
  base::log::Info("game started", {{"instance", instance.name}});

  ports.workers->Go([shared = shared_, session_id = session.id,
                     instance](const base::Context& worker_ctx) {
    Coordinator::MarkEstablished(*shared, worker_ctx, session_id, instance);
  });
  // No return lies between this line and the thread below, which ends the admission from now on.
  // Without the hand-over it would be ended twice, here and in WaitForGame.
  admission.HandOver();
  std::function<void()> stop_watch = [] {};
  if (ports.watch_log) stop_watch = ports.watch_log(instance.name, log_path);
  // Detached, because it lives as long as the game and may outlast the coordinator. For the same
  // reason it captures copies and the shared pointer, not this.
  std::thread([shared = shared_, instance, process = *process,
               session_id = session.id, started = session.started_at,
               log = *log, cleanup, stop_watch]() mutable {
    shared->WaitForGame(std::move(instance), std::move(process),
                        std::move(session_id), started, std::move(log),
                        std::move(cleanup), std::move(stop_watch));
  }).detach();
  return session;
}

void Coordinator::MarkEstablished(Shared& shared, const base::Context& ctx,
                                  const std::string& session_id,
                                  const instances::Instance& instance) {
  const Ports& ports = shared.ports;
  // A wait that is cut short records nothing, as the game has not yet proved itself;
  // RecordEstablishedOnShutdown judges by the clock instead.
  if (!ports.wait(ctx, ports.startup_window)) return;
  std::optional<RunningGame> game = ports.registry->Get(instance.id);
  // The session id tells this run from a relaunch. With a 30-second window, a game that ended
  // after 10 seconds and was started again at 15 has run for only 15 when this worker wakes, so it
  // must not be recorded as good yet.
  if (!game || game->session_id != session_id || game->exiting) return;
  base::log::Info(
      "launch considered successful",
      {{"instance", instance.name}, {"startupWindow", ports.startup_window}});
  ports.recovery->RecordLastKnownGood(base::Context::Background(), instance);
}

// Goes by elapsed time and needs no waiting worker: with a 30-second window a game at exactly 30
// seconds is recorded, one at 29 is not. A game whose worker already recorded it is recorded
// again.
void Coordinator::RecordEstablishedOnShutdown() {
  const Ports& ports = shared_->ports;
  base::Context background;
  for (const std::string& id : ports.registry->RunningInstanceIds()) {
    std::optional<RunningGame> game = ports.registry->Get(id);
    if (!game || game->exiting ||
        ports.now() - game->started < ports.startup_window)
      continue;
    base::Result<instances::Instance> instance =
        ports.instances->GetInstance(background, id);
    if (!instance) {
      base::log::Warn(
          "could not read an instance for the last known good "
          "state",
          {{"instanceId", id}, {"error", instance.error()}});
      continue;
    }
    base::log::Info("launch considered successful",
                    {{"instance", instance->name}, {"launcherShutdown", true}});
    ports.recovery->RecordLastKnownGood(background, *instance);
  }
}

// Only ends the process. Credentials, session, status and registry entry are left to WaitForGame,
// which notices the end on its own thread, so the instance may still be listed as running when
// this returns. A game already in exit handling counts as not running.
base::Status Coordinator::Stop(const base::Context& /*ctx*/,
                               std::string_view instance_id, bool force) {
  base::log::Info("stopping instance",
                  {{"instance", instance_id}, {"force", force}});
  std::optional<RunningGame> game = shared_->ports.registry->Get(instance_id);
  if (!game || game->exiting) {
    return base::Fail(
        errs::New(errs::kValidationError, "The instance is not running"));
  }
  base::Status ended = force ? game->process->Kill() : game->process->Stop();
  if (!ended) {
    return base::Fail(errs::New(errs::kProcessStopFailed,
                                "Failed to stop Vintage Story", ended.error()));
  }
  return base::Ok();
}

// Only looks, without entering the gate, so the answer describes the moment of the call. What
// keeps a move away from a game started later is that game's own admission.
base::Status Coordinator::CheckDataRootRelocation(const base::Context& ctx) {
  const Ports& ports = shared_->ports;
  if (!ports.registry->RunningInstanceIds().empty()) {
    return base::Fail(errs::New(errs::kInstanceAlreadyRunning,
                                "Stop the game before moving the data folder"));
  }
  KST_ASSIGN(std::vector<operations::Operation> recent,
             ports.operations->ListLimit(ctx, kRelocationOperationWindow));
  for (const operations::Operation& op : recent) {
    if (operations::IsActiveStatus(op.status)) {
      return base::Fail(errs::New(
          errs::kDataFolderBusy,
          "Wait for running operations to finish before moving the data "
          "folder"));
    }
  }
  return base::Ok();
}

base::Status Coordinator::ReconcileInjectedCredentials(
    const base::Context& ctx) {
  // Without a patcher nothing is done, the Logs folders included. Otherwise the pointer is loaded
  // once, so replacing the patcher meanwhile does not change the one used for this sweep.
  ClientSettingsPatcher* patcher = shared_->Patcher();
  if (patcher == nullptr) return base::Ok();
  const Ports& ports = shared_->ports;
  return OverAllInstances(
      ports, ctx, [&](std::vector<instances::Instance>& all) {
        return ReconcileListedInstances(ports, *patcher, all);
      });
}

// The same sweep for a caller that already has the list. The folders are taken from it as given,
// so it has to match the current data folder.
base::Status Coordinator::ReconcileInjectedCredentials(
    const std::vector<instances::Instance>& all) {
  ClientSettingsPatcher* patcher = shared_->Patcher();
  if (patcher == nullptr) return base::Ok();
  const Ports& ports = shared_->ports;
  return UnderGate(
      ports, [&] { return ReconcileListedInstances(ports, *patcher, all); });
}

base::Status Coordinator::ClearAccountFromInstances(
    const base::Context& ctx, std::string_view account_id) {
  ClientSettingsPatcher* patcher = shared_->Patcher();
  if (patcher == nullptr) return base::Ok();
  const Ports& ports = shared_->ports;
  return OverAllInstances(
      ports, ctx, [&](std::vector<instances::Instance>& all) -> base::Status {
        // Credentials are stripped from each instance, whichever account they belong to, before
        // the account is dropped as its default. The loop stops at the first failure and leaves
        // the instances before it already changed; another call goes through the whole list again.
        for (instances::Instance& instance : all) {
          if (base::Status cleared = patcher->Clear(
                  PathIn(instance.directory, kClientSettingsFile));
              !cleared) {
            return base::Fail(errs::New(
                errs::kClientSettingsError,
                "Could not clear account authentication from an instance",
                cleared.error()));
          }
          // An instance without a default is skipped here too and not saved, because an empty
          // optional never equals a value.
          if (instance.default_account_id != account_id) continue;
          instance.default_account_id.reset();
          instance.updated_at = ports.now();
          KST_TRY(ports.instances->SaveInstance(ctx, instance));
        }
        return base::Ok();
      });
}

// Destructors of the ports' virtual bases.
LaunchService::~LaunchService() = default;
InstanceReader::~InstanceReader() = default;
ClientSettingsPatcher::~ClientSettingsPatcher() = default;
ModLayout::~ModLayout() = default;
OptimumResolver::~OptimumResolver() = default;
EnabledModChecker::~EnabledModChecker() = default;
LaunchLogs::~LaunchLogs() = default;
GameIdentities::~GameIdentities() = default;
LaunchRecovery::~LaunchRecovery() = default;
RuntimeDetector::~RuntimeDetector() = default;

}  // namespace kestrune::launching
