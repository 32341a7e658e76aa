// Starts the program named by its arguments through OSLauncher, with its own
// standard output as the game's output, prints the game's process id on a
// line and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/platform/process/launcher.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> args(argv + 2, argv + argc);
  auto running = kestrune::platform::process::OSLauncher().Start(
      base::Context::Background(), argv[1], args, "/", {}, STDOUT_FILENO);
  if (!running) {
    std::fprintf(stderr, "%s\n", running.error().Text().c_str());
    return 1;
  }
  std::printf("%d\n", static_cast<int>((*running)->PID()));
  std::fflush(stdout);
  for (;;) pause();
}
