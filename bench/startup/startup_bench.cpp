// Start-up of the launcher beside a minimal WebKitGTK window, in one run:
// the time from spawning the process to its page's load event, and the
// peak memory (PSS and RSS summed over the process and all its children:
// the UI, network and web processes) in the seconds after it. Each subject
// keeps its home folder across runs, as a user's start does. Every subject
// runs twice over: without a session bus, and with a private one (as on a
// desktop, where GTK and WebKitGTK talk to it while starting).
//   xvfb-run -a kestrune_bench_startup <kestrune> <minimal> [runs]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Sample {
  double load_ms = 0;
  long peak_pss_kib = 0;
  long peak_rss_kib = 0;
};

std::map<pid_t, pid_t> ParentsOfAll() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parents[std::stoi(name)] = ppid;
  }
  return parents;
}

std::vector<pid_t> Tree(pid_t root) {
  std::map<pid_t, pid_t> parents = ParentsOfAll();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parents) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

long Field(pid_t pid, const std::string& key) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  std::getline(rollup, line);  // the address-range header
  while (std::getline(rollup, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

// A private session bus for the runs that have one, ended with the
// benchmark.
class SessionBus {
 public:
  explicit SessionBus(const fs::path& dir) : socket_(dir / "bus") {
    fs::create_directories(dir);
    std::string address = "--address=unix:path=" + socket_.string();
    char arg0[] = "dbus-daemon", arg1[] = "--session", arg2[] = "--nofork",
         arg3[] = "--nopidfile";
    char* argv[] = {arg0, arg1, arg2, arg3, address.data(), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv, environ) !=
        0) {
      pid_ = 0;
      return;
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!fs::exists(socket_) && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~SessionBus() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Up() const { return pid_ != 0 && fs::exists(socket_); }
  std::string Address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = 0;
};

std::optional<Sample> RunOnce(const std::string& program, const fs::path& home,
                              const std::string& bus_address) {
  for (const char* sub : {"home", "config", "data", "cache", "runtime"}) {
    fs::create_directories(home / sub);
  }
  fs::permissions(home / "runtime", fs::perms::owner_all);
  const std::vector<std::string> env_text = {
      "HOME=" + (home / "home").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
      // Never this desktop's bus: a launcher running there must not answer.
      "DBUS_SESSION_BUS_ADDRESS=" +
          (bus_address.empty() ? "unix:path=" + (home / "no-bus").string()
                               : bus_address),
      "NO_AT_BRIDGE=1",
      std::string("DISPLAY=") +
          (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""),
      std::string("XAUTHORITY=") +
          (std::getenv("XAUTHORITY") ? std::getenv("XAUTHORITY") : ""),
      std::string("PATH=") +
          (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"),
  };
  std::vector<char*> envp;
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }

  Sample sample;
  std::string seen;
  char buffer[4096];
  bool loaded = false;
  while (!loaded) {
    const ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    seen.append(buffer, n);
    if (seen.find("page loaded") != std::string::npos) {
      sample.load_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - start)
              .count();
      loaded = true;
    }
  }
  // Keep draining so the child never blocks on a full pipe.
  std::thread drain([fd = out[0]] {
    char sink[4096];
    while (read(fd, sink, sizeof(sink)) > 0) {
    }
    close(fd);
  });
  if (loaded) {
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until) {
      long pss = 0, rss = 0;
      for (pid_t p : Tree(pid)) {
        pss += Field(p, "Pss:");
        rss += Field(p, "Rss:");
      }
      sample.peak_pss_kib = std::max(sample.peak_pss_kib, pss);
      sample.peak_rss_kib = std::max(sample.peak_rss_kib, rss);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  drain.join();
  if (!loaded) {
    std::fprintf(stderr, "%s never loaded its page:\n%s\n", program.c_str(),
                 seen.c_str());
    return std::nullopt;
  }
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr,
                 "usage: xvfb-run -a %s <kestrune> <minimal-window> [runs]\n",
                 argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const fs::path home = fs::temp_directory_path() /
                        ("kestrune-bench-" + std::to_string(getpid()));
  SessionBus bus(home / "bus");
  if (!bus.Up()) {
    std::fprintf(stderr, "dbus-daemon did not start its session bus\n");
    return 1;
  }
  struct Subject {
    std::string name;
    std::string program;
    std::string bus;
    std::vector<double> load_ms, pss_mib, rss_mib;
  };
  Subject subjects[] = {{"launcher", argv[1], "", {}, {}, {}},
                        {"minimal", argv[2], "", {}, {}, {}},
                        {"launcher+bus", argv[1], bus.Address(), {}, {}, {}},
                        {"minimal+bus", argv[2], bus.Address(), {}, {}, {}}};
  // One uncounted run each first: the launcher's first start creates its
  // data folder and database, which a normal start finds in place. The
  // runs are interleaved, so all see the same machine state.
  for (Subject& s : subjects) {
    if (!RunOnce(s.program, home / s.name, s.bus)) return 1;
  }
  for (int i = 0; i < runs; ++i) {
    for (Subject& s : subjects) {
      std::optional<Sample> sample = RunOnce(s.program, home / s.name, s.bus);
      if (!sample) return 1;
      s.load_ms.push_back(sample->load_ms);
      s.pss_mib.push_back(sample->peak_pss_kib / 1024.0);
      s.rss_mib.push_back(sample->peak_rss_kib / 1024.0);
    }
  }
  fs::remove_all(home);
  std::printf("%-13s %14s %14s %14s   (median of %d runs)\n", "",
              "load event ms", "peak PSS MiB", "peak RSS MiB", runs);
  for (Subject& s : subjects) {
    std::printf("%-13s %14.1f %14.1f %14.1f\n", s.name.c_str(),
                Median(s.load_ms), Median(s.pss_mib), Median(s.rss_mib));
  }
  for (int pair : {0, 2}) {
    const Subject& launcher = subjects[pair];
    const Subject& minimal = subjects[pair + 1];
    std::printf(
        "%s: launcher/minimal time %.2fx (aim <= 1.05x); extra PSS %.1f MiB "
        "(aim <= 40 MiB)\n",
        pair == 0 ? "no bus  " : "with bus",
        Median(launcher.load_ms) / Median(minimal.load_ms),
        Median(launcher.pss_mib) - Median(minimal.pss_mib));
  }
  return 0;
}
