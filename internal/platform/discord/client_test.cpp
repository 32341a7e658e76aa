/*
 * Runs the client against in-process fake peers on real Unix sockets in a temporary folder, and
 * checks the frames it sends and the messages it logs. Most tests start a peer, dial it through a
 * fixed candidate list, wait for a number of frames and compare the newest. Frame counts are
 * cumulative and begin with the handshake, so an expected count is one more than the number of
 * answers. The log recorder belongs to the fixture and is in place before the first dial. Some
 * tests also change process-wide state, namely environment variables and the SIGPIPE action.
 */
#include "internal/platform/discord/client.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <map>

#include "base/json.hpp"
#include "internal/platform/discord/socket.hpp"
#include "testing/fake_discord.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::discord {
namespace {

using base::json::Json;
using testsupport::FakeDiscord;
using namespace std::chrono_literals;

// The handshake test spells this value out in its expected payload, so both must change together.
constexpr char kAppId[] = "1234567890";

// One filled field is enough to make this differ from the all-empty activity, which is sent as
// null and clears the status.
Activity Idle() {
  Activity idle;
  idle.state = "Idle";
  return idle;
}

// Matches the whole message text, so a reworded log line makes the positive checks fail but lets
// the EXPECT_FALSE checks pass unnoticed.
bool Logged(const testsupport::LogRecorder& log, std::string_view message) {
  for (const auto& r : log.Records()) {
    if (r.message == message) return true;
  }
  return false;
}

// Takes the first record that has both the message and the key. A missing message and a missing
// key both give "", so compare the result with non-empty text.
std::string LoggedAttr(const testsupport::LogRecorder& log,
                       std::string_view message, std::string_view key) {
  for (const auto& r : log.Records()) {
    if (r.message != message) continue;
    for (const auto& a : r.attrs) {
      if (a.key == key) return base::log::ValueText(a.value);
    }
  }
  return "";
}

class ClientTest : public ::testing::Test {
 protected:
  // Only builds the path and creates nothing; a test can therefore name a socket that does not
  // exist.
  std::string Socket(const std::string& name) const { return dir_ / name; }

  // Replaces just the candidate list, so a dial never looks at the machine's own sockets. The
  // other options keep their defaults until a test overrides them.
  DialOptions Only(std::vector<std::string> candidates) const {
    DialOptions options;
    options.candidates = std::move(candidates);
    return options;
  }

  // Dials a peer that answers READY at once.
  std::unique_ptr<Client> DialReady(FakeDiscord& peer) {
    auto client = Client::Dial(base::Context::Background(), kAppId,
                               Only({peer.path()}));
    // ASSERT_NE needs a function that returns void, so this only records the failure. Callers must
    // check for null themselves before using the client.
    EXPECT_NE(client, nullptr);
    return client;
  }

  testsupport::TextTempDir dir_{"kst-discord"};
  testsupport::LogRecorder log_;
};

TEST_F(ClientTest, HandshakeWaitsForReadyAndAnswersKeepAliveMeanwhile) {
  FakeDiscord peer(Socket("discord-ipc-0"), FakeDiscord::Hello::kSilent);
  // Dial blocks until READY arrives, and this test sends READY itself further down, so the dial
  // has to run on another thread.
  auto dialled = std::async(std::launch::async, [&] {
    return Client::Dial(base::Context::Background(), kAppId,
                        Only({peer.path()}));
  });
  auto frames = peer.WaitForFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].op, 0u);
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"1234567890"})");

  // Frames before READY are ignored, except pings and heartbeats.
  peer.Send(1, R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN"})");
  // An op 4 frame from the peer needs no answer, even with an empty payload.
  peer.Send(4, "");
  peer.SendPing(R"({"n": 1})");
  peer.SendHeartbeat(R"({"seq":7})");
  // The three frames are the handshake, the answer to the ping and the answer to the heartbeat. A
  // reply to either of the first two frames sent above would shift the indexes below.
  frames = peer.WaitForFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].op, 4u);
  // The space after the colon shows that the payload is echoed as bytes and not parsed and written
  // again.
  EXPECT_EQ(frames[1].payload, R"({"n": 1})");
  EXPECT_EQ(frames[2].op, 1u);
  EXPECT_EQ(frames[2].payload, R"({"args":{"seq":7}})");

  peer.SendReady();
  // Joins the dialling thread; from here on the client is used by this thread alone.
  std::unique_ptr<Client> client = dialled.get();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->Connected());
  EXPECT_EQ(LoggedAttr(log_,
                       "discord: handshake sent, waiting for op 1 READY "
                       "response",
                       "client_id"),
            kAppId);
}

TEST_F(ClientTest, ReadLoopAnswersPingsAndHeartbeatsExactly) {
  struct Case {
    const char* name;
    uint32_t op;
    std::string payload;
    uint32_t want_op;
    std::string want_payload;
  };
  // A ping (op 3) comes back as op 4 with the same bytes. A heartbeat (op 1) comes back as op 1
  // with nothing but its "args": "evt" and "nonce" are dropped, and "z" stays ahead of "a", so the
  // members must not be sorted.
  const std::vector<Case> cases = {
      {"empty ping", 3, "", 4, ""},
      {"ping kept byte for byte", 3, "{ \"a\" : [1,  2] }", 4,
       "{ \"a\" : [1,  2] }"},
      {"heartbeat with args in their order",
       1, R"({"evt":"HEARTBEAT","args":{"z":1,"a":{"b":[true,null]}}})", 1,
       R"({"args":{"z":1,"a":{"b":[true,null]}}})"},
      {"heartbeat without args", 1, R"({"evt":"HEARTBEAT","nonce":"n"})", 1,
       "{}"},
  };
  FakeDiscord peer(Socket("discord-ipc-0"));
  auto client = DialReady(peer);
  ASSERT_NE(client, nullptr);
  // The handshake is the one frame so far. Each case adds exactly one more, which is why
  // frames.back() is the answer to that case.
  size_t seen = peer.WaitForFrames(1).size();
  for (const Case& c : cases) {
    peer.Send(c.op, c.payload);
    auto frames = peer.WaitForFrames(seen + 1);
    ASSERT_EQ(frames.size(), seen + 1) << c.name;
    EXPECT_EQ(frames.back().op, c.want_op) << c.name;
    EXPECT_EQ(frames.back().payload, c.want_payload) << c.name;
    seen = frames.size();
  }
  EXPECT_TRUE(client->Connected());
}

// The "args" of the last SET_ACTIVITY frame, checked for its frame shape.
Json SentArgs(const FakeDiscord::Frame& frame) {
  // The checks here are EXPECT because the function returns a value. A payload that does not parse
  // gives a null Json, since there is nothing left to inspect.
  EXPECT_EQ(frame.op, 1u);
  auto doc = base::json::Parse(frame.payload);
  EXPECT_TRUE(doc) << frame.payload;
  if (!doc) return nullptr;
  EXPECT_EQ((*doc)["cmd"], "SET_ACTIVITY");
  EXPECT_FALSE(doc->contains("evt"));
  const std::string nonce = doc->value("nonce", "");
  // The nonce is 16 lower-case hexadecimal digits; its value is not predictable here, so only its
  // form is checked.
  EXPECT_EQ(nonce.size(), 16u) << nonce;
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos)
      << nonce;
  // The client runs inside the test process, so the pid it reports is the test's own.
  EXPECT_EQ((*doc)["args"]["pid"], ::getpid());
  return (*doc)["args"];
}

TEST_F(ClientTest, SetActivityLeavesOutWhatIsEmpty) {
  struct Case {
    const char* name;
    Activity activity;
    const char* want_activity;
  };
  // The initialisers are positional: state, details, large image, large text, small image, small
  // text, start time. Reordering the members of Activity would silently change what these cases
  // mean. An object such as "assets" must appear as soon as one of its members is set, and be
  // absent when none is.
  const std::vector<Case> cases = {
      {"state only", {"Idle", "", "", "", "", "", std::nullopt},
       R"({"state":"Idle"})"},
      {"small image text only",
       {"", "", "", "", "", "tip", std::nullopt},
       R"({"assets":{"small_text":"tip"}})"},
      {"everything",
       {"Playing", "World", "big", "Big", "small", "Small", 1700000000},
       R"({"state":"Playing","details":"World",
           "timestamps":{"start":1700000000},
           "assets":{"large_image":"big","large_text":"Big",
                     "small_image":"small","small_text":"Small"}})"},
      {"start time only", {"", "", "", "", "", "", 5},
       R"({"timestamps":{"start":5}})"},
      {"all empty clears", {"", "", "", "", "", "", std::nullopt}, "null"},
  };
  FakeDiscord peer(Socket("discord-ipc-0"));
  auto client = DialReady(peer);
  ASSERT_NE(client, nullptr);
  size_t seen = peer.WaitForFrames(1).size();
  std::string previous_nonce;
  for (const Case& c : cases) {
    EXPECT_TRUE(client->SetActivity(c.activity)) << c.name;
    auto frames = peer.WaitForFrames(seen + 1);
    ASSERT_EQ(frames.size(), seen + 1) << c.name;
    seen = frames.size();
    Json args = SentArgs(frames.back());
    // Compares parsed values, so the line breaks in the expected text do not matter. Member order
    // is lost this way and is checked on the raw payload next.
    EXPECT_EQ(args["activity"], Json::parse(c.want_activity)) << c.name;
    // Member order as documented: pid first.
    EXPECT_TRUE(frames.back().payload.starts_with(
        R"({"cmd":"SET_ACTIVITY","args":{"pid":)"))
        << frames.back().payload;
    std::string nonce = Json::parse(frames.back().payload)["nonce"];
    // Each nonce is compared with the one before it; the first is compared with the empty string.
    EXPECT_NE(nonce, previous_nonce);
    previous_nonce = nonce;
  }
  EXPECT_TRUE(client->ClearActivity());
  // Clearing sends a frame of its own with a null activity, the same as setting an activity whose
  // fields are all empty.
  auto frames = peer.WaitForFrames(seen + 1);
  ASSERT_EQ(frames.size(), seen + 1);
  EXPECT_TRUE(SentArgs(frames.back())["activity"].is_null());
}

TEST(CandidatePathsTest, FoldersOnceEachInOrder) {
  // TMP repeats the first folder and TEMP is empty, so neither adds any paths. The trailing slash
  // of TMPDIR must not show up doubled in the results, and /tmp comes last although no variable
  // names it.
  std::map<std::string, std::string> env = {
      {"XDG_RUNTIME_DIR", "/run/user/1000"},
      {"TMPDIR", "/var/tmp/"},
      {"TMP", "/run/user/1000"},
      {"TEMP", ""},
  };
  auto paths = CandidatePaths([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  ASSERT_EQ(paths.size(), 90u);  // three folders, three places, ten names
  // The index is folder * 30 + place * 10 + number. The last path is 2 * 30 + 2 * 10 + 9 = 89.
  EXPECT_EQ(paths[0], "/run/user/1000/discord-ipc-0");
  EXPECT_EQ(paths[9], "/run/user/1000/discord-ipc-9");
  EXPECT_EQ(paths[10], "/run/user/1000/app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(paths[20], "/run/user/1000/snap.discord/discord-ipc-0");
  EXPECT_EQ(paths[30], "/var/tmp/discord-ipc-0");
  EXPECT_EQ(paths[60], "/tmp/discord-ipc-0");
  EXPECT_EQ(paths[89], "/tmp/snap.discord/discord-ipc-9");

  // With no variable set only /tmp remains: one folder, three places, ten names, so 30 paths.
  auto bare = CandidatePaths([](const char*) -> const char* { return nullptr; });
  ASSERT_EQ(bare.size(), 30u);
  EXPECT_EQ(bare.front(), "/tmp/discord-ipc-0");
}

// Sets or unsets environment variables for one test.
class ScopedEnv {
 public:
  // The old value is copied before the change, because the pointer from getenv may not survive a
  // setenv. A null value removes the variable.
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old)
                                  : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Restores in reverse, so that when one name was set twice its earliest saved value is written
    // last and wins.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  // An empty optional means the variable was not set at all, which is different from being set to
  // "".
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ClientTest, FindsThePeerAmongTheEnvironmentsCandidates) {
  struct Case {
    const char* name;
    const char* xdg_runtime_dir;  // null: unset
    const char* tmpdir;
    std::string socket;  // below the temporary folder
  };
  const std::vector<Case> cases = {
      {"flatpak folder, fourth name", "rt", nullptr,
       "rt/app/com.discordapp.Discord/discord-ipc-3"},
      {"TMPDIR without XDG_RUNTIME_DIR", nullptr, "tmp", "tmp/discord-ipc-0"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each case starts from the original environment.
    ScopedEnv env;
    auto below = [&](const char* sub) -> std::string {
      return sub ? dir_ / sub : std::string();
    };
    // Named strings, because the c_str() pointers handed to Set below must still be valid during
    // those calls.
    std::string runtime = below(c.xdg_runtime_dir);
    std::string tmp = below(c.tmpdir);
    env.Set("XDG_RUNTIME_DIR", c.xdg_runtime_dir ? runtime.c_str() : nullptr);
    env.Set("TMPDIR", c.tmpdir ? tmp.c_str() : nullptr);
    // Values inherited from the machine would add candidates of their own, so both are removed.
    env.Set("TMP", nullptr);
    env.Set("TEMP", nullptr);
    FakeDiscord peer(dir_ / c.socket);
    // No options are given here, so the candidates come from the environment prepared above, which
    // must be complete before this call.
    auto client = Client::Dial(base::Context::Background(), kAppId);
    ASSERT_NE(client, nullptr) << c.name;
    EXPECT_EQ(peer.Frames().size(), 1u) << c.name;
  }
}

// A listener on `path` whose process runs as another user: a forked child
// that drops to "nobody" before it listens, so the kernel records that user
// as the socket's owner.
class ForeignListener {
 public:
  // Uses two pipes. Through `ready` the child reports one byte, '1' once it listens and '0' if a
  // step failed; `hold_` keeps the child alive until the destructor closes its write end.
  explicit ForeignListener(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold_[1]);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, path.data(), path.size());
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      // The order matters: binding and chmod happen while the child is still root, the group is
      // changed before the user because a process that gave up root may no longer change its
      // group, and listen comes last. The chain stops at the first step that fails.
      bool ok = fd >= 0 &&
                ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
                    0 &&
                ::chmod(path.c_str(), 0777) == 0 && ::setgid(65534) == 0 &&
                ::setuid(65534) == 0 && ::listen(fd, 8) == 0;
      char byte = ok ? '1' : '0';
      (void)!::write(ready[1], &byte, 1);
      char ignored;
      (void)!::read(hold_[0], &ignored, 1);  // until the test ends
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold_[0]);
    // Stays '0' unless the child reports. If the child dies early, the read sees the end of the
    // pipe, because the parent has closed its own write end, and ok_ stays false.
    char byte = '0';
    ok_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
    ::close(ready[0]);
  }
  ~ForeignListener() {
    ::close(hold_[1]);
    // Must follow the close above: that close ends the child's read and lets it exit. Waiting
    // first would block for ever.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST_F(ClientTest, PeerOfAnotherUserIsRefusedAndTheNextTried) {
  // Only root may switch the child to another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForeignListener planted(Socket("discord-ipc-0"));
  ASSERT_TRUE(planted.ok());
  // The second candidate runs as the test's own user and is the one that must be accepted.
  FakeDiscord peer(Socket("discord-ipc-1"));
  auto client = Client::Dial(base::Context::Background(), kAppId,
                             Only({Socket("discord-ipc-0"), peer.path()}));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(peer.Frames().size(), 1u);
  EXPECT_NE(LoggedAttr(log_, "discord: IPC peer refused", "error")
                .find("belongs to user 65534"),
            std::string::npos);
}

TEST_F(ClientTest, PeerOfAnUnexpectedUserGetsNoHandshake) {
  FakeDiscord peer(Socket("discord-ipc-0"));
  DialOptions options = Only({peer.path()});
  // The fake peer lives in this process and has its user id, so an expected id one higher can
  // never match.
  options.expected_uid = ::geteuid() + 1;
  EXPECT_EQ(Client::Dial(base::Context::Background(), kAppId, options),
            nullptr);
  // Proves that the client did connect. The empty frame list then means it was turned away after
  // connecting but before the handshake.
  ASSERT_TRUE(peer.WaitForConnections(1));
  EXPECT_TRUE(peer.Frames().empty());
  EXPECT_TRUE(Logged(log_, "discord: IPC peer refused"));
}

TEST_F(ClientTest, SilentPeerIsGivenUpAtItsDeadlineAndTheNextTried) {
  FakeDiscord silent(Socket("discord-ipc-0"), FakeDiscord::Hello::kSilent);
  FakeDiscord peer(Socket("discord-ipc-1"));
  DialOptions options = Only({silent.path(), peer.path()});
  // Short, because the test has to sit through it. The second peer must still get its turn after
  // this time is used up on the first.
  options.handshake_timeout = 100ms;
  auto client = Client::Dial(base::Context::Background(), kAppId, options);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(peer.Frames().size(), 1u);
  // This is the text of the time-out sentinel in socket.cpp, so changing it there breaks this
  // check.
  EXPECT_EQ(LoggedAttr(log_, "discord: handshake failed", "error"),
            "i/o timeout");
}

TEST_F(ClientTest, NoPeerGivesNoClient) {
  // Neither socket exists, so each connect fails at once with no waiting. The text looked for
  // below names the last candidate.
  auto client = Client::Dial(base::Context::Background(), kAppId,
                             Only({Socket("discord-ipc-0"),
                                   Socket("discord-ipc-1")}));
  EXPECT_EQ(client, nullptr);
  EXPECT_NE(LoggedAttr(log_, "discord: IPC pipe unavailable", "error")
                .find("discord-ipc-1: No such file or directory"),
            std::string::npos);
}

TEST_F(ClientTest, CancelledDialEndsAtOnce) {
  FakeDiscord silent(Socket("discord-ipc-0"), FakeDiscord::Hello::kSilent);
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  auto dialled = std::async(std::launch::async, [&, ctx = ctx] {
    // The same path is listed twice so that the connection count shows whether a second attempt
    // was made.
    return Client::Dial(ctx, kAppId, Only({silent.path(), silent.path()}));
  });
  // Cancelling only after the handshake has arrived makes sure that it hits the wait for READY and
  // not the connect.
  ASSERT_EQ(silent.WaitForFrames(1).size(), 1u);
  cancel();
  EXPECT_EQ(dialled.get(), nullptr);
  EXPECT_EQ(silent.Connections(), 1);  // the second candidate is not tried
  EXPECT_EQ(LoggedAttr(log_, "discord: handshake failed", "error"),
            "discord: cancelled");
}

TEST_F(ClientTest, FrameLengthLimitIsInclusive) {
  FakeDiscord peer(Socket("discord-ipc-0"));
  auto client = DialReady(peer);
  ASSERT_NE(client, nullptr);
  size_t seen = peer.WaitForFrames(1).size();

  // Exactly 65,536 bytes of JSON are read; the ping after it is answered.
  std::string largest = R"({"evt":"X","data":")";
  // The prefix is 19 bytes and the closing quote and brace are 2, so 65,536 - 19 - 2 = 65,515
  // letters fill the frame to the limit.
  largest += std::string(65'536 - largest.size() - 2, 'a') + "\"}";
  ASSERT_EQ(largest.size(), 65'536u);
  peer.Send(1, largest);
  // The large frame gets no answer itself, so the answer to this ping is the proof that the loop
  // read past it.
  peer.SendPing(R"({"after":1})");
  auto frames = peer.WaitForFrames(seen + 1);
  ASSERT_EQ(frames.size(), seen + 1);
  EXPECT_EQ(frames.back().payload, R"({"after":1})");
  EXPECT_TRUE(client->Connected());

  // Only a header is sent: one byte over the limit is refused from the announced length, without
  // waiting for a payload.
  peer.SendHeader(1, 65'537);
  ASSERT_TRUE(peer.WaitForHangUp());
  EXPECT_FALSE(client->Connected());
  EXPECT_EQ(LoggedAttr(log_, "discord: readLoop error", "error"),
            "discord: invalid frame length 65537");
}

TEST_F(ClientTest, AfterThePeerClosesNothingIsSent) {
  FakeDiscord peer(Socket("discord-ipc-0"));
  auto client = DialReady(peer);
  ASSERT_NE(client, nullptr);
  peer.SendClose();
  // Wait for the client's end to close first; checking Connected() straight after SendClose would
  // race with the read loop.
  ASSERT_TRUE(peer.WaitForHangUp());
  EXPECT_FALSE(client->Connected());
  // A lost connection is not reported as an error: both calls return true although they send
  // nothing.
  EXPECT_TRUE(client->SetActivity(Idle()));
  EXPECT_TRUE(client->ClearActivity());
  EXPECT_FALSE(Logged(log_, "discord: SET_ACTIVITY sending"));
  client->Close();
  EXPECT_EQ(peer.Frames().size(), 1u);  // the handshake only
}

TEST_F(ClientTest, VanishedPeerThatStoppedReadingRaisesNoSigpipe) {
  // Also checks that nothing earlier in the process had changed the action. With the default
  // action one SIGPIPE would kill the test program, so reaching the end is itself the result.
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  FakeDiscord peer(Socket("discord-ipc-0"));
  auto client = DialReady(peer);
  ASSERT_NE(client, nullptr);
  // The writes may fail either way: what matters is that none raises SIGPIPE.
  auto set_activity = [&] { static_cast<void>(client->SetActivity(Idle())); };
  // Writes are tried against a peer that is present but not reading, then against one that is
  // gone, to cover both ways a send can go wrong.
  peer.StopReading();
  for (int i = 0; i < 50; ++i) set_activity();
  peer.Vanish();
  for (int i = 0; i < 50; ++i) set_activity();
  client->Close();
  EXPECT_FALSE(client->Connected());
}

TEST(SocketTest, WritingToAClosedPeerFailsWithoutSigpipe) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  // The -1 means there is no waker. The failure comes from the send itself, so the one-second
  // deadline is not reached.
  base::Status written = detail::WriteAll(
      pair[0], "frame", detail::Clock::now() + 1s, -1);
  ::close(pair[0]);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Text(), "write: Broken pipe");
}

TEST_F(ClientTest, CloseSaysGoodbyeWakesTheBlockedLoopAndJoinsIt) {
  FakeDiscord peer(Socket("discord-ipc-0"));
  auto client = DialReady(peer);
  ASSERT_NE(client, nullptr);
  // The read loop is now blocked waiting for a frame that never comes.
  client->Close();
  EXPECT_FALSE(client->Connected());
  // Waiting for the hang-up lets the goodbye frame reach the peer before its frames are counted.
  ASSERT_TRUE(peer.WaitForHangUp());
  auto frames = peer.Frames();
  ASSERT_EQ(frames.size(), 2u);
  // The goodbye is op 2 with an empty object, sent after the handshake in frame 0.
  EXPECT_EQ(frames[1].op, 2u);
  EXPECT_EQ(frames[1].payload, "{}");
  client->Close();  // a second close does nothing
  EXPECT_EQ(peer.Frames().size(), 2u);
}

}  // namespace
}  // namespace kestrune::platform::discord
