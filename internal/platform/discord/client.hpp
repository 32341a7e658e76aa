// The link to a locally running Discord client over its IPC socket: finds
// the socket, performs the handshake for one Discord application, answers
// keep-alive frames, sets or clears the rich-presence activity and closes.
//
// Frames in both directions are an op code and a payload length, two
// little-endian unsigned 32-bit numbers, then the payload (UTF-8 JSON, at
// most 65,536 bytes, possibly empty).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::discord {

// What to show; empty texts are left out.
struct Activity {
  std::string state;
  std::string details;
  std::string large_image_key;
  std::string large_image_text;
  std::string small_image_key;
  std::string small_image_text;
  std::optional<int64_t> start_timestamp;  // Unix seconds
};

// Where the Discord client's sockets may be, in the order they are tried:
// each of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP and /tmp that is set (once
// each), in it the folders "", "app/com.discordapp.Discord/" and
// "snap.discord/", in each "discord-ipc-0" to "discord-ipc-9".
std::vector<std::string> CandidatePaths();
// The same from an environment lookup (null for an unset variable).
std::vector<std::string> CandidatePaths(
    const std::function<const char*(const char*)>& getenv);

struct DialOptions {
  // Empty: CandidatePaths() of the process environment.
  std::vector<std::string> candidates;
  std::chrono::milliseconds connect_timeout{2000};
  // How long the handshake waits for READY.
  std::chrono::milliseconds handshake_timeout{10000};
  std::chrono::milliseconds write_timeout{2000};
  // Only a peer running as this user is spoken to; empty: geteuid(). A
  // socket of another user could be planted by anyone in a shared /tmp.
  std::optional<uid_t> expected_uid;
};

// Thread-safe. The client owns its read loop, a thread that answers pings
// and heartbeats and notices when the link ends; Close and the destructor
// join it, so no thread outlives the client.
class Client {
 public:
  // Tries each candidate socket in turn and performs the handshake on the
  // first that answers; the remaining ones are not tried. Null when none
  // did (logged at debug level). `ctx` ends every wait at once; a cancelled
  // dial returns null.
  static std::unique_ptr<Client> Dial(const base::Context& ctx,
                                      const std::string& app_id,
                                      const DialOptions& options = {});

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends SET_ACTIVITY; an activity without any text or start time clears
  // it. Always succeeds: a failed write is only logged, and a lost link
  // sends nothing.
  base::Status SetActivity(const Activity& activity);
  // Sends SET_ACTIVITY with a null activity; always succeeds.
  base::Status ClearActivity();
  // Says goodbye (op 2), ends the link and joins the read loop. Later calls
  // do nothing.
  void Close();
  // True until Close, or until the read loop saw the link end.
  bool Connected() const;

 private:
  // Takes over `fd`, on which the handshake succeeded, and starts the read
  // loop. Throws std::system_error when no thread can be started.
  Client(int fd, std::string app_id, std::chrono::milliseconds write_timeout);

  void ReadLoop();
  std::chrono::steady_clock::time_point WriteDeadline() const;

  const int fd_;  // closed by the read loop alone
  const std::string app_id_;
  const std::chrono::milliseconds write_timeout_;
  mutable std::mutex mu_;  // guards conn_ and every write
  int conn_;               // fd_ while the link is held, else -1
  std::mutex join_mu_;     // one joiner at a time
  std::thread read_loop_;
};

}  // namespace kestrune::platform::discord
