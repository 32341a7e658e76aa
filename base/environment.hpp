// The environment of the programs this process starts. The launcher tunes
// its own web engine through environment variables; the game, the
// desktop's handlers and the launcher's next start must not inherit that
// tuning, so every child gets the environment as the launcher was given
// it.
#pragma once

#include <string>
#include <vector>

namespace base::environment {

// Sets `name` to `value` in this process when it is not set at all; a value
// the user gave wins. Children never see a value set here. Not thread-safe
// (setenv): call it before any other thread starts.
void DefaultForThisProcess(const std::string& name, const std::string& value);

// The names of the variables DefaultForThisProcess set: unset for children.
const std::vector<std::string>& ThisProcessOnly();

// NAME=VALUE entries: this process's environment as a child should get it.
std::vector<std::string> ForChildren();

// A null-terminated array of the texts' C strings, for exec and spawn
// calls (argument vectors and environments); valid while `texts` lives
// unchanged.
std::vector<char*> Pointers(const std::vector<std::string>& texts);

}  // namespace base::environment
