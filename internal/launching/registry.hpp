// The running-game registry: whether a game runs for an instance, and
// whether the instance may be changed now. It keeps the games the launch
// coordinator started and wraps the per-instance busy slot, so every part
// of the launcher that changes an instance's files reserves it through this
// one object. Its launch lock keeps a launch in preparation and a
// reservation that must not overlap a running game apart.
//
// Every method may be called from any thread. Lock order: the launch lock
// before the map lock and before the slot's own lock; the map lock is held
// only for one map access or scan.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/launching/process.hpp"
#include "internal/mutations/reservations.hpp"
#include "internal/mutations/slot.hpp"

namespace kestrune::launching {

// The refusal while another reservation holds an instance.
inline constexpr char kReservedMessage[] =
    "Wait for the running operation on this instance to finish";

struct RunningGame {
  std::shared_ptr<Process> process;
  std::string session_id;
  base::Time started{};  // UTC
  std::string client;    // the instance's game client at launch
  std::shared_ptr<Closer> log;
  // Removes the credentials injected for this run.
  std::function<base::Status()> cleanup;
  // The process has ended and its exit is being handled: the instance
  // still counts as running (no relaunch, no reservation), but the game is
  // no longer established nor stoppable.
  bool exiting = false;
};

// The instance, mod and snapshot services reserve instances through it.
class Registry final : public mutations::InstanceReservations {
 public:
  using ReleaseFunc = mutations::Slot::ReleaseFunc;

  explicit Registry(mutations::Slot& slot) : slot_(slot) {}

  // Takes the launch lock; the returned function, called once on the same
  // thread, releases it.
  ReleaseFunc BeginLaunch();

  // Reserves the instance under `label`: INSTANCE_ALREADY_RUNNING with
  // `running_message` while its game runs, SNAPSHOT_IN_PROGRESS while any
  // holder (the same label included) has it. Waits for a launch in
  // preparation. The release is the slot's own: one-shot, and it leaves a
  // later holder of the instance alone.
  base::Result<ReleaseFunc> Guard(std::string_view instance_id,
                                  std::string_view label,
                                  std::string_view running_message) override;
  // The slot part of Guard alone: no launch lock, no look at running games.
  base::Result<ReleaseFunc> Lock(std::string_view instance_id,
                                 std::string_view label) override;
  // Whether a reservation holds the instance.
  bool Busy(std::string_view instance_id) const;

  bool Running(std::string_view instance_id) const override;
  // Whether a running game uses exactly this client.
  bool ClientRunning(std::string_view client) const;
  // Records the game, replacing an entry of the same instance.
  void Start(std::string_view instance_id, RunningGame game);
  std::optional<RunningGame> Get(std::string_view instance_id) const;
  // Marks the instance's game as exiting; nothing when none runs.
  void MarkExiting(std::string_view instance_id);
  // Forgets the game; an instance without one is no error.
  void Stop(std::string_view instance_id);
  // Sorted by byte value.
  std::vector<std::string> RunningInstanceIds() const;

 private:
  std::mutex launch_mu_;
  mutable std::mutex mu_;
  mutations::Slot& slot_;
  std::map<std::string, RunningGame, std::less<>> running_;
};

}  // namespace kestrune::launching
