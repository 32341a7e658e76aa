// Starting a program as a detached child: an argument vector (never a
// shell), a session and process group of its own, an empty signal mask and
// default signal dispositions, and no descriptor of this process beyond the
// standard three. Shared by the game launcher and the launcher's own
// restart after a data-folder move.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.hpp"

namespace kestrune::platform::process {

struct SpawnRequest {
  // Started as it stands (no search path); also the child's argv[0].
  std::string executable;
  // argv[1] onwards, one entry each.
  std::vector<std::string> arguments;
  // Empty keeps this process's working folder.
  std::string working_dir;
  // NAME=VALUE entries: the child's whole environment. Null passes this
  // process's own, as children get it (base/environment.hpp).
  const std::vector<std::string>* environment = nullptr;
  // Standard output and standard error of the child; -1 keeps this
  // process's own.
  int output_fd = -1;
  // Standard input from /dev/null instead of this process's own.
  bool null_input = false;
};

// Starts the program and returns its process id; it leads its own session
// and process group (its id is the group's id). A text holding a NUL
// character fails before anything starts, instead of being cut short. A
// missing or non-executable file or working folder fails with the
// system's reason. Does not wait for the child.
base::Result<pid_t> Spawn(const SpawnRequest& request);

}  // namespace kestrune::platform::process
