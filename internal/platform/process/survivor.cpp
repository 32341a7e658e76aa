#include "internal/platform/process/survivor.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "base/file.hpp"

namespace kestrune::platform::process {

namespace {

// Field 22 of the stat line; the name in field 2 may hold blanks and
// parentheses, so counting starts after its last ")".
std::string StartTicks(const std::string& stat) {
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return "";
  }
  return field;
}

}  // namespace

std::string Identity(pid_t pid) {
  if (pid <= 0) return "";
  const std::string ticks = StartTicks(
      base::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or(""));
  if (ticks.empty()) return "";
  std::string boot =
      base::ReadFile("/proc/sys/kernel/random/boot_id").value_or("");
  while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) {
    boot.pop_back();
  }
  return boot + " " + ticks;
}

Survivor::~Survivor() { ::close(pidfd_); }

ExitStatus Survivor::Wait() const {
  pollfd watched{pidfd_, POLLIN, 0};
  while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
  return ExitStatus{
      -1, base::Error("the game was started by an earlier run of the "
                      "launcher; its exit status is unknown")};
}

base::Status Survivor::Kill() {
  if (::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) != 0) {
    return base::Fail(std::string("kill: ") + std::strerror(errno));
  }
  return base::Ok();
}

base::Result<std::shared_ptr<Survivor>> Adopt(pid_t pid,
                                              const std::string& identity) {
  if (identity.empty() || Identity(pid) != identity) {
    return base::Fail("the game process has ended");
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    return base::Fail(std::string("pidfd_open: ") + std::strerror(errno));
  }
  auto survivor = std::make_shared<Survivor>(pid, pidfd);
  // Checked again now that the pidfd pins the process: the id may have
  // been reused between the first check and the open.
  if (Identity(pid) != identity) {
    return base::Fail("the game process has ended");
  }
  return survivor;
}

}  // namespace kestrune::platform::process
