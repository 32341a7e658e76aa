#include "internal/platform/dataroot/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "internal/platform/process/spawn.hpp"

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
  // Only stdin, stdout and stderr cross over: the database, the log file and
  // the single-instance socket of this process must not stay open in the new
  // one; Spawn sees to that.
  process::SpawnRequest request;
  request.executable = exe.string();
  request.working_dir = exe.parent_path().string();
  KST_TRY(process::Spawn(request));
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
