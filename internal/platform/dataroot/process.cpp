#include "internal/platform/dataroot/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace kestrune::platform::dataroot {

namespace {

base::Error ErrnoError(std::string_view what, int err) {
  return base::Error(fmt::format("{}: {}", what, std::strerror(err)));
}

std::atomic<bool> instance_lock_held{false};

int PidfdOpen(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

base::Status RelaunchApplication() {
  std::error_code ec;
  std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return base::Fail(ErrnoError("find the launcher executable", ec.value()));
  std::string exe_text = exe.string();
  std::string dir = exe.parent_path().string();

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Only stdin, stdout and stderr cross over: the database, the log file and
  // the single-instance socket of this process must not stay open in the new
  // one.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);

  char* argv[] = {exe_text.data(), nullptr};
  pid_t child = 0;
  int rc =
      posix_spawn(&child, exe_text.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::Fail(ErrnoError("start " + exe_text, rc));
  return base::Ok();
}

void SetInstanceLockHeld(bool held) { instance_lock_held = held; }

bool InstanceLockHeld() { return instance_lock_held; }

bool WaitForProcessExit(pid_t pid, std::chrono::milliseconds timeout) {
  // After a reboot the recorded pid may well be this very process.
  if (pid <= 0 || pid == getpid()) return true;
  int fd = PidfdOpen(pid);
  if (fd < 0) return errno == ESRCH || kill(pid, 0) != 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) {
      ended = true;
      break;
    }
    if (n == 0) break;
    if (errno != EINTR) break;
  }
  close(fd);
  return ended;
}

}  // namespace kestrune::platform::dataroot
