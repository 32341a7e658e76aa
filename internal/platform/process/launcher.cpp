#include "internal/platform/process/launcher.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "base/environment.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/platform/process/spawn.hpp"

namespace kestrune::platform::process {

namespace {

// Not yet in glibc 2.36's idtype_t; the kernel's value since Linux 5.4.
constexpr idtype_t kPidfdIdType = static_cast<idtype_t>(3);

const base::Error kProcessDone = base::Sentinel("process already finished");

int OpenPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

ExitStatus FromSiginfo(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) {
    ExitStatus status{info.si_status, {}};
    if (status.code != 0)
      status.error = base::Error(fmt::format("exit status {}", status.code));
    return status;
  }
  int sig = info.si_status;
  const char* name = strsignal(sig);
  return ExitStatus{
      128 + sig,
      base::Error(fmt::format("signal: {}",
                              base::ToLowerAscii(name ? name : "unknown")))};
}

}  // namespace

struct Running::State {
  pid_t pid = 0;
  int pidfd = -1;  // -1 when the kernel has no pidfd: the id is waited on
  std::mutex mu;
  std::condition_variable ended;
  // Set in the same critical section that reaps the process: while it is
  // false the group leader is unreaped, so its id still names our group.
  bool exited = false;
  bool waiting = false;  // a Wait caller is in the system call
  ExitStatus status;

  ~State() {
    if (pidfd >= 0) close(pidfd);
  }

  int WaitId(siginfo_t& info, int flags) {
    int rc;
    do {
      rc = pidfd >= 0 ? waitid(kPidfdIdType, static_cast<id_t>(pidfd), &info,
                               WEXITED | flags)
                      : waitid(P_PID, static_cast<id_t>(pid), &info,
                               WEXITED | flags);
    } while (rc != 0 && errno == EINTR);
    return rc;
  }

  // Waits without reaping, then reaps under the lock, so Kill never
  // signals an id that was already given back. Called with `lock` held
  // (it is released during the wait).
  void AwaitExit(std::unique_lock<std::mutex>& lock) {
    waiting = true;
    lock.unlock();
    siginfo_t info{};
    int rc = WaitId(info, WNOWAIT);
    int wait_errno = errno;
    lock.lock();
    if (rc == 0) {
      siginfo_t reaped{};
      WaitId(reaped, 0);
      status = FromSiginfo(info);
    } else {
      status = ExitStatus{
          -1, base::Error(fmt::format("wait for process {}: {}", pid,
                                      std::strerror(wait_errno)))};
    }
    exited = true;
    ended.notify_all();
  }

  base::Status KillGroup() {
    std::scoped_lock lock(mu);
    if (exited) return base::Fail(kProcessDone);
    if (killpg(pid, SIGKILL) != 0) {
      return base::Fail(fmt::format("kill process group {}: {}", pid,
                                    std::strerror(errno)));
    }
    return base::Ok();
  }
};

Running::Running(std::shared_ptr<State> state, const base::Context& ctx)
    : state_(std::move(state)) {
  on_cancel_ = std::make_unique<base::OnCancel>(
      ctx, [state = state_] { (void)state->KillGroup(); });
}

Running::~Running() = default;

pid_t Running::PID() const { return state_->pid; }

ExitStatus Running::Wait() const {
  std::unique_lock lock(state_->mu);
  // The first caller waits in the system call; the others for its answer.
  if (!state_->waiting) state_->AwaitExit(lock);
  state_->ended.wait(lock, [this] { return state_->exited; });
  return state_->status;
}

base::Status Running::Stop() { return state_->KillGroup(); }

base::Status Running::Kill() { return state_->KillGroup(); }

base::Result<std::shared_ptr<Running>> OSLauncher::Start(
    const base::Context& ctx, const std::string& executable,
    const std::vector<std::string>& arguments, const std::string& working_dir,
    const std::map<std::string, std::string>& extra_env,
    int output_fd) const {
  std::vector<std::string> environment =
      MergeEnvironment(base::environment::ForChildren(), extra_env);
  SpawnRequest request;
  request.executable = executable;
  request.arguments = arguments;
  request.working_dir = working_dir;
  request.environment = &environment;
  request.output_fd = output_fd;
  request.null_input = true;
  base::Result<pid_t> pid =
      ctx.Err() ? base::Result<pid_t>(base::Fail(ctx.Err())) : Spawn(request);
  if (!pid) {
    base::log::Warn("failed to start the game process",
                    {{"error", pid.error()}});
    return base::Fail(pid.error());
  }
  auto state = std::make_shared<Running::State>();
  state->pid = *pid;
  // The child cannot be reaped before we wait, so its id is still ours.
  state->pidfd = OpenPidfd(*pid);
  auto running = std::make_shared<Running>(std::move(state), ctx);
  base::log::Info("game process started", {{"pid", static_cast<int>(*pid)}});
  return running;
}

std::vector<std::string> MergeEnvironment(
    const std::vector<std::string>& inherited,
    const std::map<std::string, std::string>& extra) {
  std::vector<std::string> merged;
  merged.reserve(inherited.size() + extra.size());
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(inherited.size() + extra.size());
  auto put = [&](std::string_view name, std::string entry) {
    auto [it, added] = index.try_emplace(name, merged.size());
    if (added) {
      merged.push_back(std::move(entry));
    } else {
      merged[it->second] = std::move(entry);
    }
  };
  for (const std::string& entry : inherited) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    put(std::string_view(entry).substr(0, eq), entry);
  }
  for (const auto& [name, value] : extra) put(name, name + "=" + value);
  return merged;
}

}  // namespace kestrune::platform::process
