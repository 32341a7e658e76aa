// A stand-in for the Discord desktop client in tests: listens on a Unix
// socket (one of the candidate paths in a temporary folder), records every
// frame the launcher sends, answers the handshake with READY unless told to
// stay silent, and lets a test send pings, heartbeats, broken headers or a
// close, stop reading, or vanish.
//
// One connection at a time; a later connection replaces the earlier one.
// Every method may be called from the test's thread while the peer's own
// thread serves the socket; the destructor joins that thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class FakeDiscord {
 public:
  struct Frame {
    uint32_t op = 0;
    std::string payload;
  };

  enum class Hello { kReady, kSilent };

  // Creates the folders of `path` and listens there.
  explicit FakeDiscord(std::string path, Hello hello = Hello::kReady);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  const std::string& path() const { return path_; }

  // Every frame received so far, over all connections, in order.
  std::vector<Frame> Frames() const;
  // Waits until at least `count` frames arrived (or `limit` passed) and
  // returns them all.
  std::vector<Frame> WaitForFrames(
      size_t count, std::chrono::milliseconds limit = kWaitLimit) const;
  // Connections accepted so far.
  int Connections() const;
  bool WaitForConnections(int count,
                          std::chrono::milliseconds limit = kWaitLimit) const;
  // Waits until the launcher closed the current connection.
  bool WaitForHangUp(std::chrono::milliseconds limit = kWaitLimit) const;

  // Frames to the current connection.
  void Send(uint32_t op, std::string_view payload);
  void SendReady();
  void SendPing(std::string_view payload);
  // A HEARTBEAT frame; without `args_json` the frame has no "args".
  void SendHeartbeat(std::optional<std::string> args_json);
  void SendClose();
  // Only a frame header announcing `length` payload bytes.
  void SendHeader(uint32_t op, uint32_t length);

  // From now on nothing more is read, so the launcher's writes pile up.
  void StopReading();
  // Closes the current connection and stops listening; the socket file is
  // removed.
  void Vanish();

  static constexpr std::chrono::milliseconds kWaitLimit{10'000};

 private:
  void Serve();
  void ReadAvailable();
  void HandleFrame(const Frame& frame);
  void WriteLocked(std::string_view bytes);
  void CloseConnectionLocked();

  const std::string path_;
  const Hello hello_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  int conn_ = -1;
  bool reading_ = true;
  bool hung_up_ = false;
  bool stopping_ = false;
  int connections_ = 0;
  std::string inbox_;  // bytes read but not yet a whole frame
  std::vector<Frame> frames_;
  std::vector<int> retired_;  // shut down by Vanish, closed at the end
  std::thread thread_;
};

}  // namespace testsupport
