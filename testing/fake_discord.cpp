/*
 * Plays the Discord client's end of its local socket for tests: it records the frames a peer sends
 * and lets a test answer, stall or disappear. One thread runs Serve, which polls a wake pipe, the
 * listening socket and the one current connection. mu_ guards the state shared with the tests'
 * threads, and changed_ wakes their waits after a new connection, incoming data or a hang-up.
 * Because poll has no time limit, a change to what Serve must watch is followed by a byte into the
 * pipe.
 */
#include "testing/fake_discord.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace testsupport {

namespace {

// A 4-byte op and a 4-byte payload length, both little-endian.
constexpr size_t kHeaderSize = 8;

void AppendLittleEndian32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((v >> shift) & 0xff));
  }
}

uint32_t LittleEndian32(const char* p) {
  // Through unsigned char, so a byte such as 0xff is not sign-extended into the higher ones. The
  // bytes 2c 01 00 00 give 0x12c, which is 300.
  auto b = [p](int i) { return uint32_t{static_cast<unsigned char>(p[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::string EncodeFrame(uint32_t op, std::string_view payload) {
  std::string out;
  AppendLittleEndian32(out, op);
  AppendLittleEndian32(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

FakeDiscord::FakeDiscord(std::string path, Hello hello)
    : path_(std::move(path)), hello_(hello) {
  std::filesystem::create_directories(
      std::filesystem::path(path_).parent_path());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path of exactly sizeof sun_path is refused too, which keeps the terminating zero from
  // `addr{}`.
  if (path_.size() >= sizeof addr.sun_path) Die("socket path too long");
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) Die("socket");
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
          0 ||
      ::listen(listen_fd_, 8) != 0) {
    Die("bind");
  }
  // Non-blocking, so the loop in Serve that drains the pipe ends when it is empty.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) Die("pipe2");
  // Started last: Serve uses the listening socket and the pipe at once.
  thread_ = std::thread([this] { Serve(); });
}

FakeDiscord::~FakeDiscord() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  (void)!::write(wake_[1], "x", 1);
  // After the join no other thread polls these descriptors, so they can be closed, and
  // CloseConnectionLocked needs no lock.
  thread_.join();
  CloseConnectionLocked();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
  for (int fd : retired_) ::close(fd);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void FakeDiscord::Serve() {
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wake_[0], POLLIN, 0};
    int listen_fd = -1;
    // Stays -1 while reading is stopped, which leaves the connection out of this round.
    int conn = -1;
    {
      std::scoped_lock lock(mu_);
      if (stopping_) return;
      listen_fd = listen_fd_;
      if (reading_) conn = conn_;
    }
    if (listen_fd >= 0) fds[count++] = {listen_fd, POLLIN, 0};
    // Copies are polled without the lock, so the tests' calls are not held up while poll waits.
    if (conn >= 0) fds[count++] = {conn, POLLIN, 0};
    if (::poll(fds, count, -1) < 0) continue;
    if (fds[0].revents != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == listen_fd) {
        int accepted = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) continue;
        std::scoped_lock lock(mu_);
        // A new connection replaces the old one and drops its half-received frame; frames_ keeps
        // what was already complete.
        CloseConnectionLocked();
        conn_ = accepted;
        hung_up_ = false;
        ++connections_;
        changed_.notify_all();
      } else {
        ReadAvailable();
      }
    }
  }
}

void FakeDiscord::ReadAvailable() {
  // The state may have changed since poll returned, so it is checked again under the lock.
  // MSG_DONTWAIT keeps recv from blocking when the connection was replaced in the same round and
  // has no data yet.
  std::unique_lock lock(mu_);
  if (conn_ < 0 || !reading_) return;
  char buffer[16384];
  ssize_t n = ::recv(conn_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0) return;
  // Zero bytes mean that the peer closed its end; this is what WaitForHangUp waits for.
  if (n == 0) {
    CloseConnectionLocked();
    hung_up_ = true;
    changed_.notify_all();
    return;
  }
  inbox_.append(buffer, static_cast<size_t>(n));
  // One read may hold several frames or part of one. With a length of 20, nothing is taken until
  // 28 bytes are there; the rest stays in inbox_ for the next read.
  while (inbox_.size() >= kHeaderSize) {
    uint32_t length = LittleEndian32(inbox_.data() + 4);
    if (inbox_.size() < kHeaderSize + length) break;
    Frame frame{LittleEndian32(inbox_.data()),
                inbox_.substr(kHeaderSize, length)};
    inbox_.erase(0, kHeaderSize + length);
    frames_.push_back(frame);
    HandleFrame(frame);
  }
  changed_.notify_all();
}

// Answers the opening frame, op 0, with READY, but only when the fake was created with
// Hello::kReady; otherwise a test can send it later with SendReady.
void FakeDiscord::HandleFrame(const Frame& frame) {
  if (frame.op == 0 && hello_ == Hello::kReady) {
    WriteLocked(EncodeFrame(
        1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY"})"));
  }
}

// The caller holds mu_. Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a
// closed peer into an error instead of a SIGPIPE that would end the test process. Without a
// connection the bytes are dropped.
void FakeDiscord::WriteLocked(std::string_view bytes) {
  size_t done = 0;
  while (conn_ >= 0 && done < bytes.size()) {
    ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done,
                       MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void FakeDiscord::CloseConnectionLocked() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
  inbox_.clear();
}

std::vector<FakeDiscord::Frame> FakeDiscord::Frames() const {
  std::scoped_lock lock(mu_);
  return frames_;
}

// Returns what has arrived when the limit runs out, so the caller must check the count.
std::vector<FakeDiscord::Frame> FakeDiscord::WaitForFrames(
    size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
  return frames_;
}

int FakeDiscord::Connections() const {
  std::scoped_lock lock(mu_);
  return connections_;
}

// Counts connections since the start, including those already closed or replaced.
bool FakeDiscord::WaitForConnections(int count,
                                     std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit,
                           [&] { return connections_ >= count; });
}

bool FakeDiscord::WaitForHangUp(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return hung_up_; });
}

void FakeDiscord::Send(uint32_t op, std::string_view payload) {
  std::scoped_lock lock(mu_);
  WriteLocked(EncodeFrame(op, payload));
}

void FakeDiscord::SendReady() {
  Send(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY"})");
}

void FakeDiscord::SendPing(std::string_view payload) { Send(3, payload); }

void FakeDiscord::SendHeartbeat(std::optional<std::string> args_json) {
  std::string payload = R"({"evt":"HEARTBEAT")";
  // Inserted as it is, so it must already be valid JSON; `{}` gives {"evt":"HEARTBEAT","args":{}}.
  if (args_json) payload += R"(,"args":)" + *args_json;
  payload += "}";
  Send(1, payload);
}

void FakeDiscord::SendClose() { Send(2, R"({"code":1000,"message":"bye"})"); }

// Sends a header with no payload, so the length can announce bytes that do not follow.
void FakeDiscord::SendHeader(uint32_t op, uint32_t length) {
  std::string header;
  AppendLittleEndian32(header, op);
  AppendLittleEndian32(header, length);
  std::scoped_lock lock(mu_);
  WriteLocked(header);
}

void FakeDiscord::StopReading() {
  {
    std::scoped_lock lock(mu_);
    // Later bytes stay in the socket's buffer, and a hang-up of the peer is no longer noticed
    // either.
    reading_ = false;
  }
  (void)!::write(wake_[1], "x", 1);
}

void FakeDiscord::Vanish() {
  std::scoped_lock lock(mu_);
  // The serving thread may be polling these descriptors, so they are only
  // shut down here and closed by the destructor, after it has stopped.
  if (conn_ >= 0) {
    ::shutdown(conn_, SHUT_RDWR);
    retired_.push_back(conn_);
    conn_ = -1;
  }
  if (listen_fd_ >= 0) {
    ::unlink(path_.c_str());
    // With listen_fd_ at -1 the destructor does not unlink the path again, which could by then
    // belong to another socket.
    retired_.push_back(listen_fd_);
    listen_fd_ = -1;
  }
  inbox_.clear();
  (void)!::write(wake_[1], "x", 1);
}

}  // namespace testsupport
