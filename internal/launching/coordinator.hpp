// The launch coordinator: the one place where the launcher starts the game.
// For one instance it checks that a launch can succeed, writes or clears
// the account's session in the instance's client-settings file, prepares
// the instance folder, opens a new launch log, starts the game with its
// output in that log, records a play session and registers the running
// game. A task of its own per game then waits for the exit, stops the game
// log watcher, removes the injected credentials, closes the session,
// returns the instance to "ready" and publishes the exit.
//
// Threads: every public method may be called from any thread at once;
// launches are serialised by the registry's launch lock. Games outlive the
// launcher: exit handling is not awaited at shut-down. It shares ownership
// of what it needs and, once Close has begun, touches no port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "base/worker_group.hpp"
#include "internal/accounts/reader.hpp"
#include "internal/events/publisher.hpp"
#include "internal/launching/launch_service.hpp"
#include "internal/launching/ports.hpp"
#include "internal/launching/registry.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/operations/lister.hpp"
#include "internal/presence/controls.hpp"
#include "internal/sessions/play_session.hpp"
#include "internal/sessions/recorder.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/settings/reader.hpp"
#include "internal/versions/reader.hpp"

namespace kestrune::launching {

using namespace std::chrono_literals;

// A game that has run this long is established; one that fails sooner is
// a failed launch. The launcher's own window; tests may shorten it.
inline constexpr base::Duration kStartupWindow = 60s;
// Server addresses are at most this many bytes.
inline constexpr size_t kMaxServerAddressBytes = 255;

inline constexpr char kClientSettingsFile[] = "clientsettings.json";
inline constexpr char kLogsFolder[] = "Logs";

// Follows the game's log files while it runs; the result stops it after a
// final read.
using LogWatcher = std::function<std::function<void()>(
    const std::string& instance_name, const std::string& log_path)>;

class Coordinator final : public LaunchService,
                          public settings::RelocationChecker {
 public:
  // Ports marked "may be null" may be left empty, with the effect named;
  // all others are required.
  struct Ports {
    Registry* registry = nullptr;
    mutations::MutationGate* gate = nullptr;
    InstanceReader* instances = nullptr;
    versions::VersionReader* versions = nullptr;
    // May be null: an explicit or default account fails the launch, and no
    // global default is looked up.
    accounts::AccountReader* accounts = nullptr;
    // May be null: nothing is written or cleared; an account-based launch
    // is refused.
    ClientSettingsPatcher* client_settings = nullptr;
    const settings::SettingsReader* settings = nullptr;
    ModLayout* mod_layout = nullptr;
    // May be null: Optimum launches are refused.
    OptimumResolver* optimum = nullptr;
    // May be null: no OptiTime warning.
    EnabledModChecker* mods = nullptr;
    sessions::SessionRecorder* sessions = nullptr;
    ProcessLauncher* launcher = nullptr;
    // May be null; no launch step asks it.
    RuntimeDetector* dotnet = nullptr;
    LaunchLogs* logs = nullptr;
    // May be null: nothing is published.
    events::Publisher* events = nullptr;
    LaunchRecovery* recovery = nullptr;
    base::WorkerGroup* workers = nullptr;
    operations::OperationLister* operations = nullptr;
    // May be null: no presence notice.
    presence::GameNotifier* presence = nullptr;
    // May be null: a game that outlives the launcher is not found again.
    GameIdentities* identities = nullptr;
    std::function<base::Time()> now = base::Now;
    std::function<std::string()> new_id;
    // Empty: no game log is followed.
    LogWatcher watch_log;
    // How the startup-window check waits; empty: a timer of the window,
    // ended early by the context. Returns false when the context ended.
    std::function<bool(const base::Context&, base::Duration)> wait;
    // How long a game must run to be established.
    base::Duration startup_window = kStartupWindow;
  };

  explicit Coordinator(Ports ports);
  ~Coordinator() override;
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  base::Result<sessions::PlaySession> Launch(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id) override;
  base::Result<sessions::PlaySession> LaunchServer(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id, std::string_view address) override;
  base::Result<Validation> ValidateLaunch(
      const base::Context& ctx, std::string_view instance_id,
      const std::optional<std::string>& account_id) override;
  base::Status Stop(const base::Context& ctx, std::string_view instance_id,
                    bool force) override;
  std::vector<std::string> RunningInstanceIds() const override;

  // Records last known good for every game that has run the startup
  // window, after the worker group has stopped.
  void RecordEstablishedOnShutdown();
  // Refuses a data-folder move while a game runs or an operation is busy.
  base::Status CheckDataRootRelocation(const base::Context& ctx) override;
  // At start-up: removes credentials earlier runs left in the instances'
  // client-settings files and restricts their Logs folders; the failures
  // of all instances joined.
  base::Status ReconcileInjectedCredentials(const base::Context& ctx);
  // The same over `all`, the instance list as the caller read it.
  base::Status ReconcileInjectedCredentials(
      const std::vector<instances::Instance>& all);
  // Removes injected credentials from every instance and un-assigns the
  // account as a default.
  base::Status ClearAccountFromInstances(const base::Context& ctx,
                                         std::string_view account_id);
  void SetClientSettingsPatcher(ClientSettingsPatcher* patcher);
  // At start-up: watches a game an earlier run started as if this run had
  // launched it (running, its session open, holding the mutation gate),
  // and ends its session when it exits.
  base::Status Adopt(const base::Context& ctx, SurvivingGame game);

  // From now on exit handling touches no port; waits for exit handling
  // that is touching them. Called once at shut-down, before the ports go.
  void Close();

  struct Shared;

 private:
  base::Result<sessions::PlaySession> LaunchWith(
      const base::Context& ctx, std::string_view instance_id,
      const std::optional<std::string>& account_id,
      const std::string& server_address);
  base::Result<OptimumTarget> ResolveLaunchTarget(
      const base::Context& ctx, const instances::Instance& instance,
      const versions::GameVersion& version);
  base::Result<std::optional<std::string>> ResolveAccountId(
      const base::Context& ctx, const std::optional<std::string>& requested,
      const instances::Instance& instance);
  // The startup-window check, a task of the worker group.
  static void MarkEstablished(Shared& shared, const base::Context& ctx,
                              const std::string& session_id,
                              const instances::Instance& instance);

  std::shared_ptr<Shared> shared_;
};

// The issue text of a launch-target failure.
std::string LaunchIssue(const base::Error& err);

}  // namespace kestrune::launching
