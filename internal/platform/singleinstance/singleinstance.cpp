#include "internal/platform/singleinstance/singleinstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/log.hpp"

namespace kestrune::platform::singleinstance {

namespace {

constexpr std::string_view kRequest = "present\n";
constexpr std::string_view kAnswer = "ok\n";

base::Error SystemError(std::string_view what) {
  return base::Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

// A private folder: created 0700, and refused when it is a link or belongs
// to somebody else (a shared /tmp must not hand our socket to them).
base::Status EnsurePrivateDirectory(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(SystemError("create " + dir.string()));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return base::Fail(SystemError("inspect " + dir.string()));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return base::Fail(
        base::Error(dir.string() + " is not a folder of the current user"));
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return base::Fail(SystemError("restrict " + dir.string()));
  }
  return {};
}

base::Result<sockaddr_un> SocketAddress(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) {
    return base::Fail(base::Error("socket path too long: " + text));
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

std::filesystem::path SocketPath(const std::filesystem::path& dir) {
  return dir / "instance.sock";
}

bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

base::Result<std::filesystem::path> InstanceDirectory(std::string_view id) {
  std::filesystem::path base_dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    base_dir = runtime;
  } else {
    base_dir = fmt::format("/tmp/kestrune-{}", ::getuid());
    if (auto st = EnsurePrivateDirectory(base_dir); !st) {
      return base::Fail(st.error());
    }
  }
  std::filesystem::path dir = base_dir / fmt::format("kestrune-{}", id);
  if (auto st = EnsurePrivateDirectory(dir); !st) return base::Fail(st.error());
  return dir;
}

base::Result<std::unique_ptr<InstanceLock>> InstanceLock::TryAcquire(
    const std::filesystem::path& dir) {
  const std::filesystem::path lock_path = dir / "instance.lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(SystemError("open " + lock_path.string()));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    errno = err;
    return base::Fail(SystemError("lock " + lock_path.string()));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd, SocketPath(dir)));
}

base::Status InstanceLock::Listen(std::function<void()> on_present) {
  KST_ASSIGN(sockaddr_un addr, SocketAddress(socket_path_));
  // We hold the lock, so a socket left behind is a previous run's.
  ::unlink(socket_path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(SystemError("create instance socket"));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, 8) != 0) {
    auto err = SystemError("listen on " + socket_path_.string());
    ::close(fd);
    return base::Fail(err);
  }
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    auto err = SystemError("create wake pipe");
    ::close(fd);
    return base::Fail(err);
  }
  listener_ = std::thread(&InstanceLock::Serve, this, fd, wake_pipe_[0],
                          std::move(on_present));
  return {};
}

void InstanceLock::Serve(int listen_fd, int wake_fd,
                         std::function<void()> on_present) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    char buffer[32];
    ssize_t n = WaitReadable(client, 1000)
                    ? ::read(client, buffer, sizeof(buffer))
                    : -1;
    if (n > 0 && std::string_view(buffer, n).starts_with(kRequest)) {
      // Answer first: the second launch waits for nothing but this.
      (void)!::write(client, kAnswer.data(), kAnswer.size());
      base::log::Info("bridge: second launch asked to present the window");
      if (on_present) on_present();
    }
    ::close(client);
  }
  ::close(listen_fd);
}

InstanceLock::~InstanceLock() {
  if (listener_.joinable()) {
    (void)!::write(wake_pipe_[1], "x", 1);
    listener_.join();
  }
  for (int fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
  }
  // Still holding the lock, the socket path is ours to remove.
  ::unlink(socket_path_.c_str());
  ::close(lock_fd_);
}

base::Status PresentRunningInstance(const std::filesystem::path& dir,
                                    std::chrono::milliseconds timeout) {
  KST_ASSIGN(sockaddr_un addr, SocketAddress(SocketPath(dir)));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The first process binds its socket right after taking the lock; a
  // launch that races it retries until the socket answers.
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::Fail(SystemError("create socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) ==
        0) {
      bool answered = false;
      if (::write(fd, kRequest.data(), kRequest.size()) ==
          static_cast<ssize_t>(kRequest.size())) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        char buffer[8];
        answered = WaitReadable(fd, std::max<int>(1, left.count())) &&
                   ::read(fd, buffer, sizeof(buffer)) > 0;
      }
      ::close(fd);
      if (answered) return {};
      return base::Fail(base::Error("the running launcher did not answer"));
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) {
      return base::Fail(SystemError("reach the running launcher"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kestrune::platform::singleinstance
