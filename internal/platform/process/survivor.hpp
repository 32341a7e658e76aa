// Games that outlive the launcher: what tells a game process apart from a
// later process that got its id, and a handle to a game a previous run of
// the launcher started.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/error.hpp"
#include "internal/platform/process/launcher.hpp"

namespace kestrune::platform::process {

// The boot the process runs in and its start time in clock ticks since
// boot (the 22nd field of /proc/<pid>/stat); "" when no such process. Two
// processes never share it, whatever their ids.
std::string Identity(pid_t pid);

// A process that is not this launcher's child. Waiting watches its pidfd;
// its exit status is lost to whoever reaps it, so Wait reports -1.
class Survivor {
 public:
  Survivor(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~Survivor();
  Survivor(const Survivor&) = delete;
  Survivor& operator=(const Survivor&) = delete;

  pid_t PID() const { return pid_; }
  ExitStatus Wait() const;
  // SIGKILL through the pidfd, so only the game itself is ever signalled.
  base::Status Kill();

 private:
  pid_t pid_;
  int pidfd_;
};

// The process `pid` when it still has `identity`; an error otherwise (a
// reused id included).
base::Result<std::shared_ptr<Survivor>> Adopt(pid_t pid,
                                              const std::string& identity);

}  // namespace kestrune::platform::process
