// The game process launcher: starts the game executable as a child in a
// process group of its own, with the launcher's environment plus the
// launch's variables, and hands out a handle to wait for it and to end it.
// The game outlives the launcher: nothing here ends it on destruction or at
// exit.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::process {

// How a process ended: a normal exit gives its code; death by a signal
// gives 128 + the signal; a wait that failed gives -1. The error is set for
// every code but 0.
struct ExitStatus {
  int code = -1;
  base::Error error;
};

// A started game. All methods may be called from any thread at once. The
// first thread that calls Wait is the waiter: it blocks in waitid on the
// process's pidfd and reaps it, under the same lock that Stop and Kill
// take, so they never signal an id already given back. Nobody else is
// woken on the way, which keeps a launch as cheap as a shell's.
class Running {
 public:
  struct State;

  Running(std::shared_ptr<State> state, const base::Context& ctx);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t PID() const;
  // Blocks until the process has ended; every call gives the same status.
  ExitStatus Wait() const;
  // Both end the whole process group at once with SIGKILL; there is no
  // graceful variant. They fail once the process has ended (its id may
  // already name another process), or when the signal cannot be sent.
  base::Status Stop();
  base::Status Kill();

 private:
  std::shared_ptr<State> state_;
  // Kills the group when the start context ends.
  std::unique_ptr<base::OnCancel> on_cancel_;
};

class OSLauncher {
 public:
  // Starts `executable` with `arguments` (one argument each, never through
  // a shell) in `working_dir`, with this process's environment merged with
  // `extra_env` as its whole environment, `output_fd` as its standard
  // output and error and /dev/null as its input. Ending `ctx` kills the
  // process group. A start failure is logged once here and returned.
  base::Result<std::shared_ptr<Running>> Start(
      const base::Context& ctx, const std::string& executable,
      const std::vector<std::string>& arguments, const std::string& working_dir,
      const std::map<std::string, std::string>& extra_env,
      int output_fd) const;
};

// The inherited NAME=VALUE entries with the extra variables on top: an
// entry is split at its first "=" (entries without one are dropped), a later
// entry replaces an earlier one of the same name, and names compare exactly,
// letter case included. One entry per name, inherited ones in their order.
std::vector<std::string> MergeEnvironment(
    const std::vector<std::string>& inherited,
    const std::map<std::string, std::string>& extra);

}  // namespace kestrune::platform::process
