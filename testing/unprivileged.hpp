// Runs a piece of a test as an ordinary user, for permission cases: CI runs
// as root, for whom permission bits never refuse anything.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// The user the piece runs as ("nobody").
inline constexpr uid_t kUnprivilegedUser = 65534;

// Runs `body` in a child process that has dropped to kUnprivilegedUser
// (groups cleared, like `setpriv --reuid --regid --clear-groups`) and
// returns its result; -1 when the child could not drop or died. The test
// process must have no other threads running at the call.
inline int RunUnprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) !=
            0 ||
        ::setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) !=
            0) {
      ::_exit(255);
    }
    ::_exit(body() & 0xff);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

}  // namespace testsupport
