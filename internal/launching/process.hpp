// What launching needs of a started game process and of the launch log it
// writes into.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::launching {

// How the game ended: its exit code (128 + the signal when a signal ended
// it, -1 when waiting failed) and an error for every code but 0.
struct ProcessExit {
  int code = -1;
  base::Error error;
};

// A started game. Every method may be called from any thread.
class Process {
 public:
  virtual ~Process();
  // Both end the game at once; they fail once it has ended.
  virtual base::Status Kill() = 0;
  virtual int Pid() const = 0;
  virtual base::Status Stop() = 0;
  // Blocks until the game has ended.
  virtual ProcessExit Wait() = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher();
  // Starts the executable with one argument per entry, the launcher's
  // environment with `extra_env` on top, and `output_fd` (the launch log)
  // as its standard output and error. Ending `ctx` ends the game.
  virtual base::Result<std::shared_ptr<Process>> Start(
      const base::Context& ctx, const std::string& executable,
      const std::vector<std::string>& arguments, const std::string& working_dir,
      const std::map<std::string, std::string>& extra_env, int output_fd) = 0;
};

// Something that is closed once, such as a launch log.
class Closer {
 public:
  virtual ~Closer();
  virtual base::Status Close() = 0;
};

}  // namespace kestrune::launching
