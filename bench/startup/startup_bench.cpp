// Start-up of the launcher beside a minimal WebKitGTK window, in one run:
// the time from spawning the process to its page's load event, for the
// launcher also to the interface's "Frontend shell ready" (its frame and
// first lists shown) over a library of 100 instances (or as many as given,
// each with 15 mods and 30 play sessions), and the peak memory
// (PSS and RSS summed over the process and all its children: the UI,
// network and web processes) in the seconds after it. Each subject keeps
// its home folder across runs, as a user's start does; the launcher's homes
// are seeded first, with one game version and the instances. Every subject
// runs twice over: without a session bus, and with a private one (as on a
// desktop, where GTK and WebKitGTK talk to it while starting). Everything,
// the bus and the services it starts included, runs under a temporary home
// that goes with the benchmark; nothing reads or writes the real one.
//   xvfb-run -a kestrune_bench_startup <kestrune> <minimal> [runs] [instances]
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

#include "base/log.hpp"
#include "bench/instances/container_bench.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/logging/logging.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kMods = 15;
constexpr int kSessions = 30;
constexpr char kPageLoaded[] = "page loaded";
constexpr char kShellReady[] = "Frontend shell ready";
// The launcher's aims beside the minimal window at any library size: its
// load event, its shell ready against the minimal window's load event, and
// its extra peak PSS at 0 instances and the growth from there.
constexpr double kLoadEventAim = 1.15;
constexpr double kShellReadyAim = 2;
constexpr double kExtraPssAimMib = 50;
constexpr double kExtraPssGrowthAimMib = 10;

struct Sample {
  double load_ms = 0;
  double ready_ms = 0;  // at the subject's own "ready" line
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
    // The bus and every service it starts see the benchmark's own home.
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

void MakeHome(const fs::path& home) {
  for (const char* sub : {"home", "config", "data", "cache", "runtime"}) {
    fs::create_directories(home / sub);
  }
  fs::permissions(home / "runtime", fs::perms::owner_all);
}

class Quiet final : public base::log::Handler {
 public:
  void Handle(const base::log::Record& /*record*/) override {}
};

// The seeding runs the container's lifecycle without a window.
class NoWindow final : public kestrune::bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override {}
};

// The launcher's data folder in `home` with one game version and
// `instances` instances with their history.
bool SeedLibrary(const fs::path& home, int instances) {
  MakeHome(home);
  for (const auto& [name, sub] :
       {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
        std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
        std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
    setenv(name, (home / sub).c_str(), 1);
  }
  base::log::SetHandler(std::make_shared<Quiet>());
  auto built = kestrune::app::NewWithHome((home / "config" / "kestrune").string());
  if (!built) {
    std::fprintf(stderr, "seed: %s\n", built.error().Text().c_str());
    return false;
  }
  NoWindow window;
  (*built)->Startup(base::Context::Background(), window);
  if (base::Status started = (*built)->AwaitStartup(); !started) {
    std::fprintf(stderr, "seed: %s\n", started.error().Text().c_str());
    return false;
  }
  {
    benchsupport::Sqlite sql((*built)->data_root() + "/kestrune.db");
    benchsupport::SeedLibrary(sql, (*built)->data_root(), instances, kMods,
                              kSessions);
  }
  (*built)->Shutdown(base::Context::Background());
  built->reset();
  kestrune::platform::logging::SetLogDirectory("");
  return true;
}

std::optional<Sample> RunOnce(const std::string& program, const fs::path& home,
                              const std::string& bus_address,
                              const std::string& ready_line) {
  MakeHome(home);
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
      // The launcher's requests to outside services (news, releases, the
      // version catalog) go to a proxy where nothing listens: the network
      // is not what is measured.
      "http_proxy=http://127.0.0.1:1",
      "https_proxy=http://127.0.0.1:1",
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
  auto since_start = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start)
        .count();
  };
  while (!loaded) {
    const ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    seen.append(buffer, n);
    if (sample.load_ms == 0 && seen.find(kPageLoaded) != std::string::npos) {
      sample.load_ms = since_start();
    }
    if (seen.find(ready_line) != std::string::npos) {
      sample.ready_ms = since_start();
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
    std::fprintf(stderr, "%s never wrote \"%s\":\n%s\n", program.c_str(),
                 ready_line.c_str(), seen.c_str());
    return std::nullopt;
  }
  return sample;
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

using benchsupport::Median;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr,
                 "usage: xvfb-run -a %s <kestrune> <minimal-window> [runs] "
                 "[instances]\n",
                 argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int instances = argc > 4 ? std::max(0, std::atoi(argv[4])) : 100;
  const fs::path home = fs::temp_directory_path() /
                        ("kestrune-bench-" + std::to_string(getpid()));
  MakeHome(home / "bus-home");
  for (const auto& [name, sub] :
       {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
        std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
        std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
    setenv(name, (home / "bus-home" / sub).c_str(), 1);
  }
  SessionBus bus(home / "bus");
  if (!bus.Up()) {
    std::fprintf(stderr, "dbus-daemon did not start its session bus\n");
    return 1;
  }
  struct Subject {
    std::string name;
    std::string program;
    std::string bus;
    std::string ready_line;
    std::vector<double> load_ms, ready_ms, pss_mib, rss_mib;
  };
  Subject subjects[] = {
      {"launcher", argv[1], "", kShellReady, {}, {}, {}, {}},
      {"minimal", argv[2], "", kPageLoaded, {}, {}, {}, {}},
      {"launcher+bus", argv[1], bus.Address(), kShellReady, {}, {}, {}, {}},
      {"minimal+bus", argv[2], bus.Address(), kPageLoaded, {}, {}, {}, {}}};
  for (const Subject& s : subjects) {
    if (s.ready_line == kShellReady && !SeedLibrary(home / s.name, instances)) {
      return 1;
    }
  }
  // One uncounted run each first: the launcher's first start after the
  // seeding finds its folders as a normal start does. The runs are
  // interleaved, so all see the same machine state.
  for (Subject& s : subjects) {
    if (!RunOnce(s.program, home / s.name, s.bus, s.ready_line)) return 1;
  }
  for (int i = 0; i < runs; ++i) {
    for (Subject& s : subjects) {
      std::optional<Sample> sample =
          RunOnce(s.program, home / s.name, s.bus, s.ready_line);
      if (!sample) return 1;
      s.load_ms.push_back(sample->load_ms);
      s.ready_ms.push_back(sample->ready_ms);
      s.pss_mib.push_back(sample->peak_pss_kib / 1024.0);
      s.rss_mib.push_back(sample->peak_rss_kib / 1024.0);
    }
  }
  fs::remove_all(home);
  std::printf("%-13s %14s %14s %14s %14s   (median of %d runs, %d instances)\n",
              "", "load event ms", "shell ready ms", "peak PSS MiB",
              "peak RSS MiB", runs, instances);
  for (Subject& s : subjects) {
    const bool shell = s.ready_line == kShellReady;
    std::printf("%-13s %14.1f %14s %14.1f %14.1f\n", s.name.c_str(),
                Median(s.load_ms),
                shell ? OneDecimal(Median(s.ready_ms)).c_str() : "-",
                Median(s.pss_mib), Median(s.rss_mib));
  }
  for (int pair : {0, 2}) {
    const Subject& launcher = subjects[pair];
    const Subject& minimal = subjects[pair + 1];
    std::printf(
        "%s: launcher/minimal load event %.2fx (aim <= %.2fx); shell ready / "
        "minimal load event %.2fx (aim <= %.0fx); extra PSS %.1f MiB (aim <= "
        "+%.0f MiB at 0 instances, at most %.0f MiB more at a large "
        "library)\n",
        pair == 0 ? "no bus  " : "with bus",
        Median(launcher.load_ms) / Median(minimal.load_ms), kLoadEventAim,
        Median(launcher.ready_ms) / Median(minimal.load_ms), kShellReadyAim,
        Median(launcher.pss_mib) - Median(minimal.pss_mib), kExtraPssAimMib,
        kExtraPssGrowthAimMib);
  }
  return 0;
}
