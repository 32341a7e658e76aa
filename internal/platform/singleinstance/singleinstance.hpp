// The single-instance lock that works without a session bus: a lock file
// held for the life of the first process, and a Unix socket on which later
// launches ask it to present its window. Both live in a private folder under
// $XDG_RUNTIME_DIR (or /tmp/kestrune-<uid> when that is unset).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/error.hpp"

namespace kestrune::platform::singleinstance {

// The folder for the lock and the socket; created owner-only.
base::Result<std::filesystem::path> InstanceDirectory(std::string_view id);

class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock in `dir`. Null (and no failure) when another process
  // holds it.
  static base::Result<std::unique_ptr<InstanceLock>> TryAcquire(
      const std::filesystem::path& dir);

  // Starts answering later launches: each request calls `on_present` on the
  // listener's thread.
  base::Status Listen(std::function<void()> on_present);

 private:
  InstanceLock(int lock_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {}
  void Serve(int listen_fd, int wake_fd, std::function<void()> on_present);

  int lock_fd_ = -1;
  std::filesystem::path socket_path_;
  int wake_pipe_[2] = {-1, -1};
  std::thread listener_;
};

// Asks the process that holds the lock in `dir` to present its window;
// waits at most `timeout` for it to answer.
base::Status PresentRunningInstance(const std::filesystem::path& dir,
                                    std::chrono::milliseconds timeout);

}  // namespace kestrune::platform::singleinstance
