/*
 * Starts a program in a process group of its own and gathers what it prints, until it exits or the
 * context ends. Two helper threads share the locals of one call: one drains the pipe, the other
 * waits for the exit. The calling thread waits on the context, kills the group, then joins both
 * threads before it reads what they wrote.
 */
#include "internal/platform/gameversion/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/environment.hpp"

namespace kestrune::platform::gameversion {

InstallerProcess::~InstallerProcess() = default;

namespace {

std::string ExitText(int status) {
  if (WIFEXITED(status)) {
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return std::string("signal: ") + ::strsignal(WTERMSIG(status));
  }
  return "exit status unknown";
}

}  // namespace

ProcessRun GroupProcess::Run(const base::Context& ctx,
                             const std::vector<std::string>& argv) {
  ProcessRun run;
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copies made as descriptors 1
  // and 2 do not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    run.error = base::Error(std::string("pipe: ") + std::strerror(errno));
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child leader of a new group numbered like its pid, which is what lets
  // kill(-pid) reach its descendants.
  posix_spawnattr_setpgroup(&attr, 0);
  const std::vector<std::string> environment = base::environment::ForChildren();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(
      &pid, argv.at(0).c_str(), &actions, &attr,
      base::environment::Pointers(argv).data(),
      base::environment::Pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    run.error = base::Error("fork/exec " + argv[0] + ": " + std::strerror(spawned));
    return run;
  }

  // The output is read while the installer runs, so a full pipe never
  // stalls it; a process that left the group cannot hold the reader.
  std::atomic<bool> stop_reading = false;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      pollfd p{pipe_fds[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready == 0) {
        if (stop_reading) return;
        continue;
      }
      if (ready < 0 && errno == EINTR) continue;
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      run.output.append(buffer, static_cast<size_t>(n));
    }
  });

  std::mutex mu;
  std::condition_variable_any exited_cv;
  bool exited = false;
  int status = 0;
  // waitpid knows nothing of the context, so this thread turns the exit into a condition that
  // ctx.Wait can watch.
  std::thread waiter([&] {
    int s = 0;
    while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
    }
    std::scoped_lock lock(mu);
    status = s;
    exited = true;
    exited_cv.notify_all();
  });
  bool killed = false;
  {
    std::unique_lock lock(mu);
    ctx.Wait(exited_cv, lock, [&] { return exited; });
    if (!exited) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  }
  waiter.join();
  // Whatever the installer started goes with it.
  ::kill(-pid, SIGKILL);
  // The reader looks at the flag only after 100 ms without data, so output still in the pipe is
  // taken first.
  stop_reading = true;
  reader.join();
  ::close(pipe_fds[0]);
  // Tested first, since the status would otherwise report only the kill signal and hide the
  // context's error.
  if (killed) {
    run.error = ctx.Err();
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.error = base::Error(ExitText(status));
  }
  return run;
}

}  // namespace kestrune::platform::gameversion
