// The Unix socket under the Discord client: connecting with a time-out,
// reading and writing whole buffers with deadlines, the peer's user, and a
// wake-up descriptor through which a cancelled context ends every wait at
// once. Private to this package.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::discord::detail {

using Clock = std::chrono::steady_clock;

// An eventfd that becomes readable once the context is cancelled. Without
// an eventfd (the descriptor is -1) waits still end at their deadline.
class CancelWaker {
 public:
  explicit CancelWaker(const base::Context& ctx);
  ~CancelWaker();
  CancelWaker(const CancelWaker&) = delete;
  CancelWaker& operator=(const CancelWaker&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
  std::optional<base::OnCancel> on_cancel_;
};

// A connected, non-blocking, close-on-exec stream socket on `path`, or the
// failure; connecting waits until `deadline`. A missing socket fails at once.
base::Result<int> ConnectUnix(const std::string& path, Clock::time_point deadline,
                              int wake_fd);

// Writes all of `data` without ever raising SIGPIPE. Fails at `deadline`.
base::Status WriteAll(int fd, std::string_view data,
                      Clock::time_point deadline, int wake_fd);

// Reads exactly `size` bytes; the end of the stream is a failure. Without a
// deadline it waits until data, the end, or a shutdown of the socket.
base::Status ReadExact(int fd, char* out, size_t size,
                       std::optional<Clock::time_point> deadline, int wake_fd);

// The user id of the process that listens on the other end.
base::Result<uid_t> PeerUid(int fd);

}  // namespace kestrune::platform::discord::detail
