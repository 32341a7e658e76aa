/*
 * Turns non-blocking Unix sockets into calls that wait, with a deadline and a way to be cancelled.
 * Connecting, writing and reading try the system call first and wait in poll only when it cannot
 * proceed, so a deadline is not looked at while data keeps moving. Each wait also watches the
 * waker's descriptor when there is one, and cancellation wins over readiness. The waker must
 * outlive the calls that use its descriptor.
 */
#include "internal/platform/discord/socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kestrune::platform::discord::detail {

namespace {

using std::chrono::milliseconds;

base::Error ErrnoError(std::string_view what, int code) {
  return base::Error(fmt::format("{}: {}", what, std::strerror(code)));
}

// The client's tests compare these texts as they appear in the log.
const base::Error kTimedOut = base::Sentinel("i/o timeout");
const base::Error kCancelled = base::Sentinel("discord: cancelled");

// The poll time-out in milliseconds until `deadline` (-1 without one),
// rounded up so that a wait never ends just before its deadline.
int PollTimeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = *deadline - Clock::now();
  // A zero time-out still polls once, so a descriptor that is ready by then counts as ready even
  // though the deadline has passed.
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<milliseconds>(left).count();
  // Capped at one minute to fit poll's int. WaitFor loops, so a 150-second deadline is waited for
  // in slices of 60, 60 and 30 seconds.
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

// Waits until `fd` reports `events`, the deadline passes or the waker
// fires. Success means the descriptor is ready (or hung up: the following
// call then reports why).
base::Status WaitFor(int fd, short events,
                     std::optional<Clock::time_point> deadline, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    int count = wake_fd >= 0 ? 2 : 1;
    int timeout = PollTimeout(deadline);
    int n = ::poll(fds, count, timeout);
    if (n < 0) {
      // The time-out is worked out afresh on each pass, so signals cannot stretch the deadline.
      if (errno == EINTR) continue;
      return base::Fail(ErrnoError("poll", errno));
    }
    // Checked before `fd`, so cancellation wins when both are ready.
    if (count == 2 && fds[1].revents != 0) return base::Fail(kCancelled);
    if (fds[0].revents != 0) return base::Ok();
    if (deadline && Clock::now() >= *deadline) return base::Fail(kTimedOut);
  }
}

}  // namespace

CancelWaker::CancelWaker(const base::Context& ctx)
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without a descriptor no callback is registered, and the waits get -1 and poll only the socket.
  if (fd_ < 0) return;
  int fd = fd_;
  on_cancel_.emplace(ctx, [fd] {
    uint64_t one = 1;
    // A full counter is already readable; nothing else can fail here.
    (void)!::write(fd, &one, sizeof one);
  });
}

CancelWaker::~CancelWaker() {
  on_cancel_.reset();  // no callback may write to a closed descriptor
  if (fd_ >= 0) ::close(fd_);
}

base::Result<int> ConnectUnix(const std::string& path,
                              Clock::time_point deadline, int wake_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte is kept for the closing zero, which the zeroed address supplies. With Linux's
  // 108-byte field the longest accepted path is 107 bytes.
  if (path.size() >= sizeof addr.sun_path) {
    return base::Fail(fmt::format("dial unix {}: path too long", path));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return base::Fail(ErrnoError("socket", errno));
  auto fail = [&](base::Error err) {
    ::close(fd);
    return base::Fail(std::move(err));
  };
  const std::string what = "dial unix " + path;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr),
                  sizeof addr) == 0) {
      return fd;
    }
    // Saved at once, because later calls may overwrite errno.
    int code = errno;
    if (code == EINTR) continue;
    if (code == EINPROGRESS) {
      if (base::Status ready = WaitFor(fd, POLLOUT, deadline, wake_fd);
          !ready) {
        return fail(base::Wrap(ready.error(), what));
      }
      // A writable socket only means that the attempt has ended. SO_ERROR tells whether it
      // succeeded, with 0 for success.
      int so_error = 0;
      socklen_t len = sizeof so_error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
      if (so_error != 0) return fail(ErrnoError(what, so_error));
      return fd;
    }
    if (code != EAGAIN) return fail(ErrnoError(what, code));
    // The listener's backlog is full; a Unix socket does not queue the
    // attempt, so it is repeated in short steps until the deadline.
    if (Clock::now() >= deadline) return fail(base::Wrap(kTimedOut, what));
    // Steps are 20 ms but never go past the deadline: with 5 ms left the step is 5 ms.
    auto step = std::min(Clock::time_point(Clock::now() + milliseconds(20)),
                         deadline);
    if (wake_fd >= 0) {
      pollfd wake{wake_fd, POLLIN, 0};
      // This poll is also the pause between attempts. It returns early only when the waker fires;
      // a result of 0 means the step is over and connect is tried again.
      if (::poll(&wake, 1, PollTimeout(step)) > 0) {
        return fail(base::Wrap(kCancelled, what));
      }
    } else {
      std::this_thread::sleep_until(step);
    }
  }
}

base::Status WriteAll(int fd, std::string_view data,
                      Clock::time_point deadline, int wake_fd) {
  size_t done = 0;
  while (done < data.size()) {
    // May take only part of the data, so `done` marks where the next send resumes. On failure some
    // bytes may already be with the peer.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return base::Fail("discord: short write");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::Fail(ErrnoError("write", errno));
    }
    KST_TRY(WaitFor(fd, POLLOUT, deadline, wake_fd));
  }
  return base::Ok();
}

base::Status ReadExact(int fd, char* out, size_t size,
                       std::optional<Clock::time_point> deadline,
                       int wake_fd) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // The peer closed the stream. This fails even when part of the buffer has been filled, and
    // `out` then holds an incomplete frame.
    if (n == 0) return base::Fail("EOF");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::Fail(ErrnoError("read", errno));
    }
    KST_TRY(WaitFor(fd, POLLIN, deadline, wake_fd));
  }
  return base::Ok();
}

base::Result<uid_t> PeerUid(int fd) {
  // The kernel recorded these credentials when the peer called listen, so the peer cannot choose
  // them in what it sends.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return base::Fail(ErrnoError("peer credentials", errno));
  }
  return cred.uid;
}

}  // namespace kestrune::platform::discord::detail
