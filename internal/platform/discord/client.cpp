/*
 * Finds a running Discord client's socket, shakes hands on it and keeps the link alive while
 * activities are sent. Dial walks the candidate paths, checks which user the peer runs as,
 * performs the handshake and hands the descriptor to a Client, whose constructor starts the read
 * loop. From then on that thread does all the reading, while writes come from it and from callers,
 * one at a time under mu_. conn_ tells both sides whether the link is still held. The loop closes
 * the socket after setting conn_ to -1, so Close only shuts it down and waits for the thread.
 */
#include "internal/platform/discord/client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

#include "base/id.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "internal/platform/discord/socket.hpp"

namespace kestrune::platform::discord {

namespace {

using base::json::OrderedJson;
using detail::Clock;

enum Op : uint32_t {
  kOpHandshake = 0,
  kOpFrame = 1,
  kOpClose = 2,
  kOpPing = 3,
  kOpPong = 4,
};

constexpr uint32_t kMaxPayload = 65'536;
constexpr size_t kHeaderSize = 8;
constexpr size_t kNonceBytes = 8;

// A received message record; `args` is kept as its JSON value, with the
// members in the order they came.
struct Message {
  std::string cmd;
  std::string evt;
  std::optional<OrderedJson> args;
  std::string nonce;
};

struct Frame {
  uint32_t op = 0;
  Message message;
  std::string payload;
};

// The message record as JSON; empty fields are left out.
std::string EncodeMessage(const Message& m) {
  OrderedJson doc = OrderedJson::object();
  if (!m.cmd.empty()) doc["cmd"] = m.cmd;
  if (!m.evt.empty()) doc["evt"] = m.evt;
  if (m.args) doc["args"] = *m.args;
  if (!m.nonce.empty()) doc["nonce"] = m.nonce;
  return base::json::Dump(doc);
}

// A missing or null member leaves `out` as it was; any other type than a string is an error.
base::Status ReadText(const OrderedJson& doc, const char* key,
                      std::string& out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) {
    return base::Fail(fmt::format(
        "json: cannot unmarshal {} into field {} of type string",
        it->type_name(), key));
  }
  out = it->get<std::string>();
  return base::Ok();
}

// JSON null yields an empty message, any other non-object an error. An explicit null in "args" is
// kept apart from a missing member, so a heartbeat reply can send it back.
base::Result<Message> DecodeMessage(std::string_view payload) {
  KST_ASSIGN(OrderedJson doc, base::json::ParseOrdered(payload));
  Message m;
  if (doc.is_null()) return m;
  if (!doc.is_object()) {
    return base::Fail(fmt::format("json: cannot unmarshal {} into a message",
                                  doc.type_name()));
  }
  KST_TRY(ReadText(doc, "cmd", m.cmd));
  KST_TRY(ReadText(doc, "evt", m.evt));
  KST_TRY(ReadText(doc, "nonce", m.nonce));
  if (auto it = doc.find("args"); it != doc.end()) m.args = *it;
  return m;
}

// Each byte is widened first, because it would otherwise become a signed int and a shift by 24
// could reach the sign bit. The bytes 02 01 00 00 give 2 + 256 = 258, whatever the host's byte
// order.
uint32_t LittleEndian32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

void AppendLittleEndian32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((v >> shift) & 0xff));
  }
}

// Header and payload share one deadline. The payload is decoded whatever the op, so one that does
// not decode fails the read and with it the handshake or the read loop.
base::Result<Frame> ReadFrame(int fd, std::optional<Clock::time_point> deadline,
                              int wake_fd) {
  unsigned char header[kHeaderSize];
  KST_TRY(detail::ReadExact(fd, reinterpret_cast<char*>(header), kHeaderSize,
                            deadline, wake_fd));
  Frame frame;
  frame.op = LittleEndian32(header);
  uint32_t length = LittleEndian32(header + 4);
  // Must come before the resize: the length is the peer's and could ask for almost 4 GiB. 65,536
  // passes, 65,537 fails.
  if (length > kMaxPayload) {
    return base::Fail(fmt::format("discord: invalid frame length {}", length));
  }
  frame.payload.resize(length);
  KST_TRY(detail::ReadExact(fd, frame.payload.data(), length, deadline,
                            wake_fd));
  if (!frame.payload.empty()) {
    KST_ASSIGN(frame.message, DecodeMessage(frame.payload));
  }
  return frame;
}

// The reply to a heartbeat: the received "args" unchanged, or {}.
std::string HeartbeatReply(const Message& received) {
  Message reply;
  reply.args = received.args;
  return EncodeMessage(reply);
}

bool IsHeartbeat(const Frame& frame) {
  return frame.op == kOpFrame && frame.message.evt == "HEARTBEAT";
}

std::string NewNonce() { return base::NewRandomHex(kNonceBytes); }

OrderedJson ActivityPayload(const Activity& a) {
  OrderedJson payload = OrderedJson::object();
  if (!a.state.empty()) payload["state"] = a.state;
  if (!a.details.empty()) payload["details"] = a.details;
  // Tests for presence and not for value, so a start time of 0 is still sent.
  if (a.start_timestamp) {
    payload["timestamps"] = OrderedJson{{"start", *a.start_timestamp}};
  }
  if (!a.large_image_key.empty() || !a.large_image_text.empty() ||
      !a.small_image_key.empty() || !a.small_image_text.empty()) {
    OrderedJson assets = OrderedJson::object();
    if (!a.large_image_key.empty()) assets["large_image"] = a.large_image_key;
    if (!a.large_image_text.empty()) assets["large_text"] = a.large_image_text;
    if (!a.small_image_key.empty()) assets["small_image"] = a.small_image_key;
    if (!a.small_image_text.empty()) assets["small_text"] = a.small_image_text;
    payload["assets"] = std::move(assets);
  }
  // Nothing to show is the same as clearing.
  if (payload.empty()) return nullptr;
  return payload;
}

// A null `activity` is sent as an explicit null, which is what ClearActivity relies on. Replies
// are not matched to the nonce; the read loop only logs them.
std::string SetActivityMessage(OrderedJson activity) {
  Message m;
  m.cmd = "SET_ACTIVITY";
  m.args = OrderedJson{{"pid", static_cast<int64_t>(::getpid())},
                       {"activity", std::move(activity)}};
  m.nonce = NewNonce();
  return EncodeMessage(m);
}


// Op 1 with the payload {} becomes 01 00 00 00 02 00 00 00 and the two characters, 10 bytes in one
// buffer. Once a socket is shared between threads, the caller must hold the lock for the whole
// call, as interleaved frames would make the peer misread the lengths.
base::Status WriteFrame(int fd, uint32_t op, std::string_view payload,
                        Clock::time_point deadline, int wake_fd) {
  std::string buffer;
  buffer.reserve(kHeaderSize + payload.size());
  AppendLittleEndian32(buffer, op);
  AppendLittleEndian32(buffer, static_cast<uint32_t>(payload.size()));
  buffer.append(payload);
  return detail::WriteAll(fd, buffer, deadline, wake_fd);
}

// Pings and heartbeats are answered; everything else is only read.
bool KeepsAlive(const Frame& frame) {
  return frame.op == kOpPing || IsHeartbeat(frame);
}

// A ping gets a pong with the very same payload; a heartbeat gets its args
// back.
base::Status AnswerKeepAlive(int fd, const Frame& frame,
                             Clock::time_point deadline, int wake_fd) {
  if (frame.op == kOpPing) {
    return WriteFrame(fd, kOpPong, frame.payload, deadline, wake_fd);
  }
  return WriteFrame(fd, kOpFrame, HeartbeatReply(frame.message), deadline,
                    wake_fd);
}

// Runs before the handshake, so the application id is not sent to another user's process.
base::Status CheckPeer(int fd, uid_t expected_uid) {
  KST_ASSIGN(uid_t uid, detail::PeerUid(fd));
  if (uid != expected_uid) {
    return base::Fail(fmt::format("discord: socket belongs to user {}", uid));
  }
  return base::Ok();
}

// Says hello for `app_id` and waits for READY, answering keep-alive frames
// meanwhile and ignoring everything else.
base::Status Handshake(int fd, const std::string& app_id,
                       const DialOptions& options, int wake_fd) {
  // Fixed once for the whole wait, so a peer that keeps sending pings cannot stretch it. Each
  // write gets a deadline of its own.
  const Clock::time_point read_deadline =
      Clock::now() + options.handshake_timeout;
  OrderedJson hello = {{"v", 1}, {"client_id", app_id}};
  KST_TRY(WriteFrame(fd, kOpHandshake, base::json::Dump(hello),
                     Clock::now() + options.write_timeout, wake_fd));
  base::log::Debug("discord: handshake sent, waiting for op 1 READY response",
                   {{"client_id", app_id}});
  for (;;) {
    KST_ASSIGN(Frame frame, ReadFrame(fd, read_deadline, wake_fd));
    if (frame.op == kOpFrame && frame.message.evt == "READY") {
      return base::Ok();
    }
    if (KeepsAlive(frame)) {
      KST_TRY(AnswerKeepAlive(fd, frame, Clock::now() + options.write_timeout,
                              wake_fd));
    }
  }
}

}  // namespace

std::vector<std::string> CandidatePaths(
    const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    // Duplicates are found by exact text and the first place wins. With
    // XDG_RUNTIME_DIR=/run/user/1000, TMPDIR=/tmp and the others unset there are two folders and 2
    // * 3 * 10 = 60 paths, starting with /run/user/1000/discord-ipc-0.
    if (seen.insert(value).second) folders.emplace_back(value);
  }
  if (seen.insert("/tmp").second) folders.emplace_back("/tmp");

  std::vector<std::string> paths;
  for (std::string folder : folders) {
    if (!folder.ends_with('/')) folder += '/';
    for (const char* sub : {"", "app/com.discordapp.Discord/", "snap.discord/"}) {
      for (int i = 0; i <= 9; ++i) {
        paths.push_back(folder + sub + "discord-ipc-" + std::to_string(i));
      }
    }
  }
  return paths;
}

std::vector<std::string> CandidatePaths() {
  return CandidatePaths([](const char* name) { return std::getenv(name); });
}

Client::Client(int fd, std::string app_id,
               std::chrono::milliseconds write_timeout)
    : fd_(fd),
      app_id_(std::move(app_id)),
      write_timeout_(write_timeout),
      conn_(fd) {
  // Started in the body, when all members are built, because the loop may use mu_ and conn_ at
  // once. If this throws, the descriptor is still open and Dial closes it.
  read_loop_ = std::thread([this] { ReadLoop(); });
}

Client::~Client() { Close(); }

std::unique_ptr<Client> Client::Dial(const base::Context& ctx,
                                     const std::string& app_id,
                                     const DialOptions& options) {
  const std::vector<std::string> candidates =
      options.candidates.empty() ? CandidatePaths() : options.candidates;
  const uid_t expected_uid = options.expected_uid.value_or(::geteuid());
  // Serves the connects and handshakes of this dial only. The client does not keep it, so
  // cancelling `ctx` later does not end an established link.
  detail::CancelWaker waker(ctx);
  base::Error open_error;
  for (const std::string& path : candidates) {
    // A cancelled wait looks like one more failed candidate, so this check is what keeps the
    // remaining paths from being tried.
    if (ctx.Done()) return nullptr;
    base::Result<int> fd = detail::ConnectUnix(
        path, Clock::now() + options.connect_timeout, waker.fd());
    if (!fd) {
      open_error = fd.error();
      continue;
    }
    base::Status usable = CheckPeer(*fd, expected_uid);
    if (usable) {
      usable = Handshake(*fd, app_id, options, waker.fd());
      if (!usable) {
        base::log::Debug("discord: handshake failed",
                         {{"error", usable.error()}, {"path", path}});
      }
    } else {
      base::log::Debug("discord: IPC peer refused",
                       {{"error", usable.error()}, {"path", path}});
    }
    if (!usable) {
      ::close(*fd);
      // Until a client exists the descriptor belongs to this loop, so it is closed before the next
      // path is tried.
      continue;
    }
    try {
      return std::unique_ptr<Client>(
          new Client(*fd, app_id, options.write_timeout));
    } catch (const std::system_error& e) {
      // No thread for the read loop: the link cannot be kept.
      base::log::Debug("discord: read loop did not start",
                       {{"error", std::string(e.what())}});
      ::close(*fd);
      return nullptr;
    }
  }
  if (open_error) {
    base::log::Debug("discord: IPC pipe unavailable", {{"error", open_error}});
  }
  return nullptr;
}

// Ends on a read error, a close frame, a failed answer or a link already given up, and each way
// out passes through the same clean-up below.
void Client::ReadLoop() {
  for (;;) {
    // No deadline, since a healthy link may stay silent for any time. Close ends this wait by
    // shutting the socket down.
    base::Result<Frame> frame = ReadFrame(fd_, std::nullopt, -1);
    if (!frame) {
      base::log::Debug("discord: readLoop error", {{"error", frame.error()}});
      break;
    }
    base::log::Debug("discord: readLoop frame",
                     {{"op", uint64_t{frame->op}},
                      {"cmd", frame->message.cmd},
                      {"evt", frame->message.evt},
                      {"nonce", frame->message.nonce}});
    if (frame->op == kOpClose) break;
    if (!KeepsAlive(*frame)) continue;
    std::scoped_lock lock(mu_);
    // Close may have ended the link while this frame was read, and no answer may follow its
    // goodbye.
    if (conn_ < 0) break;
    if (!AnswerKeepAlive(conn_, *frame, WriteDeadline(), -1)) break;
  }
  {
    // Set before the socket is closed and under the lock: a write in progress finishes first, and
    // later callers find -1 and leave the descriptor alone.
    std::scoped_lock lock(mu_);
    if (conn_ == fd_) conn_ = -1;
  }
  // Only this thread closes the socket, so no other call can ever reach a
  // reused descriptor number.
  ::close(fd_);
}

Clock::time_point Client::WriteDeadline() const {
  return Clock::now() + write_timeout_;
}

// A failed write does not touch conn_; noticing that the link is gone is left to the read loop.
// The lock is held during the write, so other callers can wait for up to the write timeout.
base::Status Client::SetActivity(const Activity& activity) {
  std::scoped_lock lock(mu_);
  if (conn_ < 0) return base::Ok();
  std::string message = SetActivityMessage(ActivityPayload(activity));
  base::log::Debug("discord: SET_ACTIVITY sending");
  if (base::Status sent =
          WriteFrame(conn_, kOpFrame, message, WriteDeadline(), -1);
      !sent) {
    base::log::Debug("discord: SET_ACTIVITY write failed",
                     {{"error", sent.error()}});
  } else {
    base::log::Debug("discord: SET_ACTIVITY sent ok");
  }
  return base::Ok();
}

base::Status Client::ClearActivity() {
  std::scoped_lock lock(mu_);
  if (conn_ < 0) return base::Ok();
  if (base::Status sent = WriteFrame(conn_, kOpFrame,
                                     SetActivityMessage(nullptr),
                                     WriteDeadline(), -1);
      !sent) {
    base::log::Debug("discord: clear activity write failed",
                     {{"error", sent.error()}});
  }
  return base::Ok();
}

void Client::Close() {
  {
    std::scoped_lock lock(mu_);
    // Already -1 when the read loop saw the link end or an earlier Close ran; then only the join
    // is left to do.
    if (conn_ >= 0) {
      (void)WriteFrame(conn_, kOpClose, EncodeMessage(Message{}),
                       WriteDeadline(), -1);
      // Wakes the read loop, which then closes the socket.
      ::shutdown(conn_, SHUT_RDWR);
      conn_ = -1;
    }
  }
  // mu_ must be released by now, because the read loop takes it on its way out and joining under
  // it would deadlock. A second Close running at the same time waits here until the thread is gone
  // and then finds nothing to join.
  std::scoped_lock join(join_mu_);
  if (read_loop_.joinable()) read_loop_.join();
}

bool Client::Connected() const {
  std::scoped_lock lock(mu_);
  return conn_ >= 0;
}

}  // namespace kestrune::platform::discord
