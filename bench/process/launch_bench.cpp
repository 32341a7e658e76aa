// Starts and reaps /bin/true 1,000 times through OSLauncher (a 200-variable
// environment, a log file as output) and runs a shell loop doing the same,
// in the same run, and prints the time per launch of both. The two take
// turns in rounds of 100, so a change of the machine's load hits both.
//   bench_process_launch [launches]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/platform/process/launcher.hpp"
#include "internal/platform/process/spawn.hpp"
#include "testing/temp_dir.hpp"

namespace process = kestrune::platform::process;

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d, int launches) {
  return std::chrono::duration<double, std::micro>(d).count() / launches;
}

// User and system time of this process and its reaped children, in µs.
double CpuMicros() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime})
      total += static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
  }
  return total;
}

// OSLauncher: start, wait, next.
bool LaunchAll(int launches, const std::string& dir, int log_fd) {
  process::OSLauncher launcher;
  const std::map<std::string, std::string> extra = {
      {"KESTRUNE_INSTANCE_DIR", dir}, {"BENCH_EXTRA", "1"}};
  for (int i = 0; i < launches; ++i) {
    auto running = launcher.Start(base::Context::Background(), "/bin/true",
                                  {}, dir, extra, log_fd);
    if (!running) {
      std::fprintf(stderr, "start: %s\n", running.error().Text().c_str());
      return false;
    }
    if ((*running)->Wait().code != 0) return false;
  }
  return true;
}

// The same launches from a shell loop: fork and exec with the log file as
// output and /dev/null as input.
bool ShellLoop(int launches, const std::string& log_path) {
  process::SpawnRequest request;
  request.executable = "/bin/sh";
  request.arguments = {
      "-c",
      "i=0; while [ $i -lt $1 ]; do /bin/true >>\"$2\" 2>&1 </dev/null; "
      "i=$((i+1)); done",
      "sh", std::to_string(launches), log_path};
  auto pid = process::Spawn(request);
  if (!pid) return false;
  int status = 0;
  return waitpid(*pid, &status, 0) == *pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int launches = argc > 1 ? std::atoi(argv[1]) : 1000;
  for (int i = 0; i < 200; ++i) {
    std::string name = "BENCH_VAR_" + std::to_string(i);
    setenv(name.c_str(), std::string(40, 'v').c_str(), 1);
  }
  testsupport::TextTempDir dir("kestrune-process-bench");
  std::string log_path = dir / "launch.log";
  int log_fd = open(log_path.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log_fd < 0) return 1;

  // One warm-up round each, so both find the binaries in the page cache.
  if (!LaunchAll(10, dir.path(), log_fd) || !ShellLoop(10, log_path)) return 1;

  constexpr int kRound = 100;
  Clock::duration ours_total{}, shell_total{};
  double ours_cpu = 0, shell_cpu = 0;
  for (int done = 0; done < launches; done += kRound) {
    int n = std::min(kRound, launches - done);
    auto start = Clock::now();
    double cpu = CpuMicros();
    if (!LaunchAll(n, dir.path(), log_fd)) return 1;
    ours_total += Clock::now() - start;
    ours_cpu += CpuMicros() - cpu;
    start = Clock::now();
    cpu = CpuMicros();
    if (!ShellLoop(n, log_path)) return 1;
    shell_total += Clock::now() - start;
    shell_cpu += CpuMicros() - cpu;
  }
  double ours = Micros(ours_total, launches);
  double shell = Micros(shell_total, launches);

  std::printf("launches: %d of /bin/true, 200-variable environment\n",
              launches);
  std::printf("OSLauncher start and wait:  %8.1f us per launch, %6.1f us CPU\n",
              ours, ours_cpu / launches);
  std::printf("sh loop, fork and exec:     %8.1f us per launch, %6.1f us CPU\n",
              shell, shell_cpu / launches);
  std::printf("ratio: %.2f of the shell's time, %.2f of its CPU time\n",
              ours / shell, ours_cpu / shell_cpu);
  close(log_fd);
  return 0;
}
