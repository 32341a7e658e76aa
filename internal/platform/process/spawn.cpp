#include "internal/platform/process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstring>
#include <string_view>

#include "base/environment.hpp"

namespace kestrune::platform::process {

namespace {

bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

base::Status RefuseNul(const SpawnRequest& request) {
  if (HasNul(request.executable))
    return base::Fail("the executable path contains a NUL character");
  if (HasNul(request.working_dir))
    return base::Fail("the working folder contains a NUL character");
  for (const std::string& arg : request.arguments) {
    if (HasNul(arg)) return base::Fail("an argument contains a NUL character");
  }
  if (request.environment != nullptr) {
    for (const std::string& entry : *request.environment) {
      if (HasNul(entry))
        return base::Fail(
            "an environment variable contains a NUL character");
    }
  }
  return base::Ok();
}

// The spawn attributes and file actions, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Each call fails only for lack of memory; the first failure is kept.
  int Configure(const SpawnRequest& request) {
    int rc = 0;
    auto step = [&rc](int result) {
      if (rc == 0) rc = result;
    };
    if (!request.working_dir.empty())
      step(posix_spawn_file_actions_addchdir_np(&actions_,
                                                request.working_dir.c_str()));
    if (request.null_input)
      step(posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null",
                                            O_RDONLY, 0));
    if (request.output_fd >= 0) {
      step(posix_spawn_file_actions_adddup2(&actions_, request.output_fd, 1));
      step(posix_spawn_file_actions_adddup2(&actions_, request.output_fd, 2));
    }
    // Descriptors without close-on-exec (a socket, a pipe, the database)
    // must not reach the child.
    step(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
    // A session of its own: the child leads its process group, is not hit
    // by signals sent to ours and outlives us. Signals this process blocks
    // or ignores stay live in the child.
    step(posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                    POSIX_SPAWN_SETSIGDEF));
    sigset_t none;
    sigemptyset(&none);
    step(posix_spawnattr_setsigmask(&attr_, &none));
    sigset_t all;
    sigfillset(&all);
    step(posix_spawnattr_setsigdefault(&attr_, &all));
    return rc;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

base::Result<pid_t> Spawn(const SpawnRequest& request) {
  KST_TRY(RefuseNul(request));
  SpawnSetup setup;
  if (int rc = setup.Configure(request); rc != 0) {
    return base::Fail(
        fmt::format("prepare to start {}: {}", request.executable,
                    std::strerror(rc)));
  }
  std::vector<std::string> argv_texts;
  argv_texts.reserve(request.arguments.size() + 1);
  argv_texts.push_back(request.executable);
  argv_texts.insert(argv_texts.end(), request.arguments.begin(),
                    request.arguments.end());
  std::vector<char*> argv = base::environment::Pointers(argv_texts);
  std::vector<std::string> inherited;
  const std::vector<std::string>* environment = request.environment;
  if (environment == nullptr) {
    inherited = base::environment::ForChildren();
    environment = &inherited;
  }
  std::vector<char*> envp = base::environment::Pointers(*environment);
  pid_t child = 0;
  // glibc reports a failed working-folder change or exec as the result.
  int rc = posix_spawn(&child, request.executable.c_str(), setup.actions(),
                       setup.attr(), argv.data(), envp.data());
  if (rc != 0) {
    return base::Fail(fmt::format("start {}: {}", request.executable,
                                  std::strerror(rc)));
  }
  return child;
}

}  // namespace kestrune::platform::process
