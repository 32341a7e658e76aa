#include "internal/platform/process/launcher.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "internal/platform/process/spawn.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::process {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> Lines(const std::string& text, char sep = '\n') {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line, sep);) out.push_back(line);
  return out;
}

// A descriptor closed with the test.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

class OSLauncherTest : public ::testing::Test {
 protected:
  std::string Script(const std::string& body) {
    fs::path path = dir_ / "game.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // The launch log, already holding one line.
  int OpenOutput() {
    output_.fd = open((dir_ / "out.log").c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_EQ(write(output_.fd, "first\n", 6), 6);
    return output_.fd;
  }

  std::shared_ptr<Running> MustStart(
      const std::string& exe, const std::vector<std::string>& args,
      int output_fd, const std::map<std::string, std::string>& env = {},
      const base::Context& ctx = base::Context::Background()) {
    auto running = launcher_.Start(ctx, exe, args, dir_.path().string(), env,
                                   output_fd);
    EXPECT_TRUE(running) << running.error().Text();
    return running ? *running : nullptr;
  }

  testsupport::TempDir dir_;
  Fd output_;
  OSLauncher launcher_;
};

TEST_F(OSLauncherTest, GameGetsArgumentsFolderEnvironmentAndOutput) {
  setenv("KST_KEEP", "k=1", 1);
  setenv("KST_OVER", "old", 1);
  unsetenv("KST_LAUNCHER_ONLY");
  base::environment::DefaultForThisProcess("KST_LAUNCHER_ONLY", "1");
  std::string exe = Script(
      "printf '%s\\n' \"$@\" > args\n"
      "pwd > cwd\n"
      "cat /proc/$$/environ > env\n"
      "echo out\n"
      "echo err >&2");
  std::map<std::string, std::string> extra = {{"KST_OVER", "new"},
                                              {"KST_NEW", "n=2=3"}};
  auto running = MustStart(exe, {"a b", "c"}, OpenOutput(), extra);
  ASSERT_TRUE(running);
  ExitStatus status = running->Wait();
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(status.error);

  EXPECT_THAT(Lines(testsupport::ReadFile(dir_ / "args")),
              ElementsAre("a b", "c"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "cwd"),
            fs::canonical(dir_.path()).string() + "\n");
  std::vector<std::string> env =
      Lines(testsupport::ReadFile(dir_ / "env"), '\0');
  EXPECT_THAT(env, UnorderedElementsAreArray(
                       MergeEnvironment(base::environment::ForChildren(), extra)));
  std::set<std::string> names(env.begin(), env.end());
  EXPECT_TRUE(names.contains("KST_KEEP=k=1"));
  EXPECT_TRUE(names.contains("KST_OVER=new"));
  EXPECT_TRUE(names.contains("KST_NEW=n=2=3"));
  EXPECT_FALSE(names.contains("KST_OVER=old"));
  EXPECT_FALSE(names.contains("KST_LAUNCHER_ONLY=1"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "out.log"), "first\nout\nerr\n");
}

std::string Link(pid_t pid, int fd) {
  return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" /
                          std::to_string(fd))
      .string();
}

std::string StatusField(pid_t pid, const std::string& field) {
  for (const std::string& line : Lines(testsupport::ReadFile(
           fs::path("/proc") / std::to_string(pid) / "status"))) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::string(base::TrimSpace(line.substr(field.size() + 1)));
    }
  }
  return "";
}

// Whether a signal mask of /proc/<pid>/status holds the signal.
bool HasSignal(const std::string& mask_hex, int sig) {
  return ((std::stoull(mask_hex, nullptr, 16) >> (sig - 1)) & 1) != 0;
}

// Reads one line from a pipe without waiting for its end.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// A socket and a pipe the test holds without close-on-exec never reach the
// game. The shell reports once it runs and stops itself, so its
// descriptors are settled when the test looks.
TEST_F(OSLauncherTest, GameHoldsOnlyTheStandardDescriptors) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Fd s0{sockets[0]}, s1{sockets[1]}, p0{pipe_fds[0]}, p1{pipe_fds[1]};
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  Fd out_read{output[0]}, out_write{output[1]};

  auto running = MustStart("/bin/sh", {"-c", "echo ready; kill -STOP $$"},
                           out_write.fd);
  ASSERT_TRUE(running);
  ASSERT_EQ(ReadLine(out_read.fd), "ready");
  pid_t pid = running->PID();
  std::set<std::string> fds;
  for (const auto& entry :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd"))
    fds.insert(entry.path().filename().string());
  EXPECT_THAT(fds, ElementsAre("0", "1", "2"));
  EXPECT_EQ(Link(pid, 0), "/dev/null");
  std::string pipe_name = Link(getpid(), out_write.fd);
  EXPECT_EQ(Link(pid, 1), pipe_name);
  EXPECT_EQ(Link(pid, 2), pipe_name);
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_EQ(getpgid(pid), pid);
  ASSERT_TRUE(running->Stop());
  EXPECT_EQ(running->Wait().code, 137);
}

// Signals the launcher blocks or ignores stay live in the game.
TEST_F(OSLauncherTest, GameGetsNoBlockedOrIgnoredSignals) {
  sigset_t term, old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old_mask), 0);
  struct sigaction ignore {}, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  auto running = MustStart("/bin/sleep", {"1000"}, OpenOutput());
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(running);

  EXPECT_FALSE(HasSignal(StatusField(running->PID(), "SigBlk"), SIGTERM));
  EXPECT_FALSE(HasSignal(StatusField(running->PID(), "SigIgn"), SIGPIPE));
  ASSERT_TRUE(running->Stop());
  running->Wait();
}

TEST_F(OSLauncherTest, ExitCodes) {
  struct Case {
    std::string script;
    int code;
    bool error;
  };
  for (const Case& c : {Case{"exit 3", 3, true}, Case{"exit 0", 0, false},
                        Case{"kill -TERM $$", 128 + SIGTERM, true}}) {
    auto running = MustStart("/bin/sh", {"-c", c.script}, OpenOutput());
    ASSERT_TRUE(running);
    ExitStatus status = running->Wait();
    EXPECT_EQ(status.code, c.code) << c.script;
    EXPECT_EQ(static_cast<bool>(status.error), c.error) << c.script;
    // Waiting again gives the same answer; ending a finished game fails.
    EXPECT_EQ(running->Wait().code, c.code);
    EXPECT_FALSE(running->Stop()) << c.script;
    EXPECT_FALSE(running->Kill()) << c.script;
  }
}

int PidfdOf(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

TEST_F(OSLauncherTest, StopEndsTheWholeGroupAtOnce) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  Fd read_end{pipe_fds[0]}, write_end{pipe_fds[1]};
  auto running = MustStart("/bin/sh", {"-c", "sleep 1000 & echo $!; wait"},
                           write_end.fd);
  ASSERT_TRUE(running);
  pid_t child = std::atoi(ReadLine(read_end.fd).c_str());
  ASSERT_GT(child, 0);
  Fd child_fd{PidfdOf(child)};
  ASSERT_GE(child_fd.fd, 0);

  ASSERT_TRUE(running->Stop());
  ExitStatus status = running->Wait();
  EXPECT_EQ(status.code, 137);
  EXPECT_TRUE(status.error);
  pollfd ended{child_fd.fd, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, -1), 1) << "the game's own child still runs";
  EXPECT_FALSE(running->Stop());
}

TEST_F(OSLauncherTest, EndingTheStartContextKillsTheGame) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  auto running = MustStart("/bin/sleep", {"1000"}, OpenOutput(), {}, ctx);
  ASSERT_TRUE(running);
  cancel();
  EXPECT_EQ(running->Wait().code, 137);
}

TEST_F(OSLauncherTest, RefusedStartsSpawnNothing) {
  std::string exe = Script("touch started");
  fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain) << "not a program";
  struct Case {
    std::string name, exe;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string dir;
  };
  std::string here = dir_.path().string();
  for (const Case& c : {
           Case{"nul argument", exe, {std::string("a\0b", 3)}, {}, here},
           Case{"nul variable", exe, {}, {{"V", std::string("x\0y", 3)}}, here},
           Case{"not executable", plain.string(), {}, {}, here},
           Case{"missing", (dir_ / "none").string(), {}, {}, here},
           Case{"missing folder", exe, {}, {}, (dir_ / "gone").string()},
       }) {
    auto running = launcher_.Start(base::Context::Background(), c.exe, c.args,
                                   c.dir, c.env, OpenOutput());
    EXPECT_FALSE(running) << c.name;
    siginfo_t info{};
    EXPECT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1)
        << c.name << ": a child was started";
    EXPECT_EQ(errno, ECHILD) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

TEST_F(OSLauncherTest, GameOutlivesTheProcessThatStartedIt) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  Fd read_end{pipe_fds[0]}, write_end{pipe_fds[1]};
  SpawnRequest request;
  request.executable = KESTRUNE_PROCESS_STARTER;
  request.arguments = {"/bin/sleep", "1000"};
  request.output_fd = write_end.fd;
  auto starter = Spawn(request);
  ASSERT_TRUE(starter) << starter.error().Text();
  pid_t game = std::atoi(ReadLine(read_end.fd).c_str());
  ASSERT_GT(game, 0);
  Fd game_fd{PidfdOf(game)};
  ASSERT_GE(game_fd.fd, 0);

  // The starter and everything in its process group die.
  ASSERT_EQ(killpg(*starter, SIGKILL), 0);
  ASSERT_EQ(waitpid(*starter, nullptr, 0), *starter);

  pollfd probe{game_fd.fd, POLLIN, 0};
  EXPECT_EQ(poll(&probe, 1, 0), 0) << "the game ended with its starter";
  EXPECT_EQ(getsid(game), game);
  EXPECT_NE(StatusField(game, "State").substr(0, 1), "Z");
  killpg(game, SIGKILL);
  probe = {game_fd.fd, POLLIN, 0};
  EXPECT_EQ(poll(&probe, 1, -1), 1);
}

TEST(MergeEnvironment, ExtraVariablesOnTopWithExactNames) {
  std::vector<std::string> merged = MergeEnvironment(
      {"A=1", "B=x=y", "NOEQ", "A=2", "Path=/p", "EMPTY="},
      {{"PATH", "/P"}, {"A", "3"}, {"C", "c=d"}});
  EXPECT_THAT(merged, ElementsAre("A=3", "B=x=y", "Path=/p", "EMPTY=",
                                  "C=c=d", "PATH=/P"));
}

}  // namespace
}  // namespace kestrune::platform::process
