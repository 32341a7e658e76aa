// The launch coordinator's own ports, one per collaborator. Each is the
// least the coordinator calls; the composition root fills them. What it
// reads of versions, accounts, settings, sessions, operations and presence
// comes through those packages' own narrow ports.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/accounts/account.hpp"
#include "internal/instances/instance.hpp"
#include "internal/launching/process.hpp"

namespace kestrune::launching {

class InstanceReader {
 public:
  virtual ~InstanceReader();
  virtual base::Result<instances::Instance> GetInstance(
      const base::Context& ctx, std::string_view id) = 0;
  // Most recently played first.
  virtual base::Result<std::vector<instances::Instance>> ListInstances(
      const base::Context& ctx) = 0;
  virtual base::Status SaveInstance(const base::Context& ctx,
                                    const instances::Instance& instance) = 0;
  // Writes only the status, the last-played time (when given) and the
  // update time, so edits made while the game runs survive.
  virtual base::Status SaveInstanceRunState(
      const base::Context& ctx, std::string_view id, std::string_view status,
      std::optional<base::Time> last_played_at, base::Time updated_at) = 0;
};

// The game's client-settings file ("clientsettings.json").
class ClientSettingsPatcher {
 public:
  virtual ~ClientSettingsPatcher();
  virtual base::Status Clear(const std::string& path) = 0;
  // Writes the account's session; the result removes it again.
  virtual base::Result<std::function<base::Status()>> Inject(
      const std::string& path, const accounts::Account& account) = 0;
  virtual base::Status Reconcile(const std::string& path) = 0;
};

class ModLayout {
 public:
  virtual ~ModLayout();
  virtual base::Status EnsureLayout(const std::string& instance_dir) = 0;
};

// What is started for an instance; Exclusive only for an Optimum
// installation that serves one game at a time.
struct OptimumTarget {
  std::string executable;
  std::string working_directory;
  bool exclusive = false;
};

class OptimumResolver {
 public:
  virtual ~OptimumResolver();
  // `configured_path` may be empty (detect); `game_folder` holds the stock
  // executable of the instance's game version.
  virtual base::Result<OptimumTarget> Resolve(
      const std::string& configured_path, const std::string& game_folder) = 0;
};

class EnabledModChecker {
 public:
  virtual ~EnabledModChecker();
  virtual base::Result<bool> HasEnabledMod(const std::string& instance_dir,
                                           std::string_view mod_id) = 0;
};

// A launch log open for writing; the game writes into its descriptor.
class LaunchLog : public Closer {
 public:
  virtual base::Status Write(std::string_view text) = 0;
  virtual int Descriptor() const = 0;
};

// A game a previous run of the launcher started and that still runs.
struct SurvivingGame {
  std::string session_id;
  std::string instance_id;
  base::Time started{};  // UTC
  std::shared_ptr<Process> process;
};

// Notes what identifies each started game beyond its process id, outside
// the database, so that the next start can tell whether it still runs.
class GameIdentities {
 public:
  virtual ~GameIdentities();
  // Best effort: a failure is logged, the launch goes on.
  virtual void Record(const std::string& session_id,
                      const std::string& instance_id, base::Time started,
                      int pid) = 0;
  virtual void Forget(const std::string& session_id) = 0;
};

class LaunchLogs {
 public:
  virtual ~LaunchLogs();
  // Creates the instance's Logs folder when missing and restricts it to
  // the owner.
  virtual base::Status Harden(const std::string& logs_dir) = 0;
  // Creates a new log exclusively; an existing file fails.
  virtual base::Result<std::shared_ptr<LaunchLog>> Open(
      const std::string& path) = 0;
};

class LaunchRecovery {
 public:
  virtual ~LaunchRecovery();
  // Neither fails towards the caller.
  virtual void HandleFailedLaunch(const instances::Instance& instance) = 0;
  virtual void RecordLastKnownGood(const base::Context& ctx,
                                   const instances::Instance& instance) = 0;
};

// The .NET runtime detector; the coordinator holds it, no launch step
// asks it yet.
class RuntimeDetector {
 public:
  virtual ~RuntimeDetector();
};

}  // namespace kestrune::launching
