/*
 * Starts the update helper and lets it tell when this process has ended. Apply checks its input
 * first, then writes the script, takes the lock and only then starts the shell, so the helper does
 * not run before the lock is held. StartDetached forks twice and learns through a pipe whether the
 * program could be executed. When the lock or the start fails, the script is removed again; on
 * success the lock's descriptor goes into held_locks_ and stays open.
 */
#include "internal/platform/updater/installer.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "internal/platform/securefs/securefs.hpp"
#include "internal/platform/updater/installation_mode.hpp"

namespace kestrune::platform::updater {

namespace fs = std::filesystem;

namespace {

base::Error Errno(std::string_view what, int err) {
  return base::Error(fmt::format("{}: {}", what, std::strerror(err)));
}

base::Status WriteScript(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the name is a link, so nothing is written through it. The
  // fchmod is needed because the mode given to open is cut by the umask and does not apply to a
  // file that already exists.
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Fail(Errno("open " + path, errno));
  base::Status written =
      ::fchmod(fd, securefs::kFileMode) == 0
          ? securefs::WriteAll(fd, kUpdateScript, path)
          : base::Status(base::Fail(Errno("write " + path, errno)));
  // close can report a write error that comes late; an earlier error is kept rather than
  // overwritten.
  if (::close(fd) != 0 && written) {
    written = base::Fail(Errno("write " + path, errno));
  }
  if (!written) ::unlink(path.c_str());
  return written;
}

// An exclusive lock on `path`, kept by the returned descriptor; not handed
// to any child (close-on-exec).
base::Result<int> TakeLock(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Fail(Errno("open " + path, errno));
  // LOCK_NB turns a lock held elsewhere into an immediate failure instead of a wait. The lock
  // belongs to this one open of the file, so a second open conflicts even within the same process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Fail(Errno("lock " + path, err));
  }
  return fd;
}

// Only async-signal-safe calls: the parent may have other threads.
[[noreturn]] void ExecDetached(char* const* argv, char* const* envp,
                               int report_fd) {
  // A blocked signal mask and ignored signals survive exec, so both are reset before it; otherwise
  // the new program would inherit the launcher's.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2) ::close(null);
  }
  // Every other descriptor closes at exec; the report pipe already does.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(argv[0], argv, envp);
  const int err = errno;
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

base::Status StartDetached(const std::vector<std::string>& args) {
  // The pointer arrays are built before the fork, because allocating memory is not
  // async-signal-safe in the child. They point into args and environment, which must stay alive
  // and unchanged until then.
  std::vector<char*> argv = base::environment::Pointers(args);
  const std::vector<std::string> environment = base::environment::ForChildren();
  std::vector<char*> envp = base::environment::Pointers(environment);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return base::Fail(Errno("pipe", errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return base::Fail(Errno("fork", err));
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    // The first child exits at once, so the grandchild is adopted by another process and leaves no
    // zombie for the launcher to reap.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ExecDetached(argv.data(), envp.data(), report[1]);
    if (grandchild < 0) {
      const int err = errno;
      (void)!::write(report[1], &err, sizeof err);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  // Blocks until the last write end is closed, which is why the parent closes its own first. A
  // successful exec closes the rest and read returns 0; a failed fork or exec sends its errno, and
  // read returns the size of an int.
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    return base::Fail(Errno("exec " + args[0], err));
  }
  return base::Ok();
}

base::Status Installer::Apply(const base::Context& /*ctx*/,
                              const std::string& archive_path, int64_t pid) {
  if (!base::ToLowerAscii(archive_path).ends_with(".tar.gz")) {
    return base::Fail("Linux launcher update is not a release archive");
  }
  if (pid <= 0) return base::Fail("invalid launcher process ID");
  std::error_code ec;
  const fs::path archive = fs::absolute(archive_path, ec);
  if (ec) {
    return base::Fail(
        fmt::format("resolve launcher installer path: {}", ec.message()));
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a regular file is refused by the check after it.
  if (::lstat(archive.c_str(), &st) != 0) {
    return base::Fail(base::Wrap(Errno("lstat " + archive.string(), errno),
                                 "inspect launcher installer"));
  }
  if (!S_ISREG(st.st_mode)) {
    return base::Fail("launcher installer is not a safe regular file");
  }
  std::string executable = executable_;
  if (executable.empty()) {
    std::error_code link_ec;
    const fs::path link = fs::read_symlink("/proc/self/exe", link_ec);
    if (link_ec) {
      return base::Fail(fmt::format("resolve current launcher executable: {}",
                                    link_ec.message()));
    }
    const fs::path resolved = fs::canonical(link, link_ec);
    if (link_ec) {
      return base::Fail(
          fmt::format("resolve current launcher executable symlinks: {}",
                      link_ec.message()));
    }
    executable = resolved.string();
  }
  const fs::path folder = archive.parent_path();
  const std::string script = (folder / kUpdateScriptName).string();
  if (base::Status written = WriteScript(script); !written) {
    return base::Fail(base::Wrap(written.error(), "write Linux update helper"));
  }
  const std::string lock = (folder / kLauncherLockName).string();
  base::Result<int> held = TakeLock(lock);
  base::Status started =
      held ? StartDetached({kShell, script, archive.string(),
                            std::to_string(pid), executable, lock})
           : base::Status(base::Fail(held.error()));
  if (!started) {
    if (held) ::close(*held);
    ::unlink(script.c_str());
    return base::Fail(base::Wrap(started.error(), "start Linux update helper"));
  }
  std::scoped_lock guard(mu_);
  held_locks_.push_back(*held);
  return base::Ok();
}

}  // namespace kestrune::platform::updater
