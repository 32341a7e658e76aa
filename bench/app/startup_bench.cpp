// The time of NewWithHome and Startup up to the end of the start-up
// repairs, the whole start-up sequence up to a container ready for the
// page's calls, on an empty home (the database is created and migrated) and on
// a large one: 500 instances, 20,000 operations and 50,000 play sessions, of
// which some operations and sessions were left open by a "crashed" run, so
// every repair has work to do. Each iteration starts from a fresh copy of
// the home. The counters give each phase's mean time in milliseconds, as
// the phase records report it. Standard error goes to /dev/null while the
// launcher logs, so the terminal is not what is measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "base/text.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace {

namespace fs = std::filesystem;
namespace logging = kestrune::platform::logging;
using kestrune::app::Container;

constexpr int kInstances = 500;
constexpr int kOperations = 20000;
constexpr int kSessions = 50000;
// Left unfinished by the previous run.
constexpr int kRunningInstances = 25;
constexpr int kOpenOperations = 200;
constexpr int kOpenSessions = 25;

[[noreturn]] void Die(const std::string& what) {
  fprintf(stderr, "%s\n", what.c_str());
  abort();
}

std::string MakeTempDir(const char* prefix) {
  std::string tmpl = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) Die("mkdtemp failed");
  return tmpl;
}

// Sends standard error to /dev/null while it lives.
// Startup's window: the benchmark shows none.
class HeadlessWindow final : public kestrune::bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override {}
};

class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
  }
  ~QuietStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Reads a duration text back ("850.2ms", "1.5s", "2m3.25s", "12µs").
double DurationMs(std::string_view text) {
  double total = 0;
  while (!text.empty()) {
    size_t number_end = text.find_first_not_of("0123456789.");
    if (number_end == 0 || number_end == std::string_view::npos) break;
    double value = std::stod(std::string(text.substr(0, number_end)));
    text.remove_prefix(number_end);
    size_t unit_end = text.find_first_of("0123456789");
    std::string_view unit = text.substr(0, unit_end);
    text.remove_prefix(unit.size());
    if (unit == "h") total += value * 3.6e6;
    if (unit == "m") total += value * 6e4;
    if (unit == "s") total += value * 1e3;
    if (unit == "ms") total += value;
    if (unit == "µs") total += value / 1e3;
    if (unit == "ns") total += value / 1e6;
  }
  return total;
}

// Sums the phases the start-up sequence logs, through the log emitter.
class PhaseTotals {
 public:
  // Installs the emitter again: a container's shut-down clears it.
  void Listen() {
    logging::SetEmitter([this](const logging::Entry& entry) {
      constexpr std::string_view kPrefix = "wire: startup phase phase=";
      std::string_view message = entry.message;
      if (!message.starts_with(kPrefix)) return;
      message.remove_prefix(kPrefix.size());
      size_t at = message.find(" duration=");
      if (at == std::string_view::npos) return;
      std::string phase(message.substr(0, at));
      double ms = DurationMs(message.substr(at + 10));
      std::scoped_lock lock(mu_);
      totals_[phase] += ms;
    });
  }
  ~PhaseTotals() { logging::SetEmitter({}); }

  void Report(benchmark::State& state) {
    std::scoped_lock lock(mu_);
    double slowest = 0;
    for (const auto& [phase, total] : totals_) {
      double mean = total / static_cast<double>(state.iterations());
      state.counters[phase + " ms"] = mean;
      slowest = std::max(slowest, mean);
    }
    state.counters["slowest phase ms"] = slowest;
  }

 private:
  std::mutex mu_;
  std::map<std::string, double> totals_;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Die(std::string("seed: ") + (message ? message : "?"));
  }
}

// Runs `sql` once per row with the row number bound through `bind`.
template <typename Bind>
void InsertRows(sqlite3* db, const char* sql, int rows, Bind bind) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    Die(std::string("seed: ") + sqlite3_errmsg(db));
  }
  for (int i = 0; i < rows; ++i) {
    bind(stmt, i);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      Die(std::string("seed: ") + sqlite3_errmsg(db));
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

void BindText(sqlite3_stmt* stmt, int column, const std::string& text) {
  sqlite3_bind_text(stmt, column, text.c_str(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

// Fills a migrated database with the large library in one transaction.
void SeedLargeLibrary(const std::string& database) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) Die("seed: open");
  const base::Time now = base::Now();
  auto at = [&](int seconds_ago) {
    return base::FormatRFC3339Nano(now - std::chrono::seconds(seconds_ago));
  };
  Exec(db, "BEGIN");
  Exec(db,
       "INSERT INTO game_versions (id, name, channel, platform, architecture, "
       "installation_dir, executable_path, status, installed_at) VALUES "
       "('v1', '1.20.0', 'stable', 'linux', 'amd64', 'versions/v1', "
       "'versions/v1/Vintagestory', 'installed', '" +
           at(86400) + "')");
  InsertRows(db,
             "INSERT INTO instances (id, name, description, game_version_id, "
             "directory, status, created_at, updated_at) VALUES "
             "(?1, ?2, '', 'v1', ?3, ?4, ?5, ?5)",
             kInstances, [&](sqlite3_stmt* stmt, int i) {
               BindText(stmt, 1, "i" + std::to_string(i));
               BindText(stmt, 2, "Instance " + std::to_string(i));
               BindText(stmt, 3, "instances/i" + std::to_string(i));
               BindText(stmt, 4, i < kRunningInstances ? "running" : "ready");
               BindText(stmt, 5, at(86400 - i));
             });
  InsertRows(
      db,
      "INSERT INTO operations (id, type, title, status, progress, "
      "current_bytes, total_bytes, bytes_per_second, created_at, started_at, "
      "finished_at) VALUES (?1, 'mod_install', 'Installing mod', ?2, 1, "
      "1048576, 1048576, 4096, ?3, ?3, ?4)",
      kOperations, [&](sqlite3_stmt* stmt, int i) {
        const bool open = i >= kOperations - kOpenOperations;
        BindText(stmt, 1, "op" + std::to_string(i));
        BindText(stmt, 2, open ? (i % 2 ? "running" : "queued") : "completed");
        BindText(stmt, 3, at(kOperations - i + 60));
        if (open) {
          sqlite3_bind_null(stmt, 4);
        } else {
          BindText(stmt, 4, at(kOperations - i + 30));
        }
      });
  InsertRows(db,
             "INSERT INTO play_sessions (id, instance_id, version_id, "
             "started_at, ended_at, duration_sec, exit_code) VALUES "
             "(?1, ?2, 'v1', ?3, ?4, ?5, ?6)",
             kSessions, [&](sqlite3_stmt* stmt, int i) {
               const bool open = i >= kSessions - kOpenSessions;
               BindText(stmt, 1, "s" + std::to_string(i));
               BindText(stmt, 2,
                        "i" + std::to_string(open ? i % kRunningInstances
                                                  : i % kInstances));
               BindText(stmt, 3, at(kSessions - i + 3600));
               if (open) {
                 sqlite3_bind_null(stmt, 4);
                 sqlite3_bind_int64(stmt, 5, 0);
                 sqlite3_bind_null(stmt, 6);
               } else {
                 BindText(stmt, 4, at(kSessions - i + 600));
                 sqlite3_bind_int64(stmt, 5, 3000);
                 sqlite3_bind_int64(stmt, 6, 0);
               }
             });
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// A home whose database holds the large library, built once and removed
// at exit; iterations copy its database into a fresh home.
struct TemplateHome {
  TemplateHome() : home(MakeTempDir("kestrune-bench-template")) {
    auto first = kestrune::app::NewWithHome(home);
    if (!first) Die("template: " + first.error().Text());
    (*first)->Shutdown(base::Context::Background());
    first->reset();
    logging::SetLogDirectory("");
    database = home + "/kestrune.db";
    SeedLargeLibrary(database);
  }
  ~TemplateHome() { fs::remove_all(home); }

  std::string home;
  std::string database;
};

const std::string& LargeTemplateDatabase() {
  static const TemplateHome template_home;
  return template_home.database;
}

void RunStartups(benchmark::State& state, const std::string* template_db) {
  logging::Setup(logging::kDefaultRingSize);
  PhaseTotals phases;
  for (auto _ : state) {
    state.PauseTiming();
    std::string home = MakeTempDir("kestrune-bench-home");
    if (template_db) fs::copy_file(*template_db, home + "/kestrune.db");
    phases.Listen();
    state.ResumeTiming();
    base::Result<std::unique_ptr<Container>> container;
    HeadlessWindow window;
    {
      QuietStderr quiet;
      container = kestrune::app::NewWithHome(home);
      if (container) {
        (*container)->Startup(base::Context::Background(), window);
        if (base::Status started = (*container)->AwaitStartup(); !started) {
          Die(started.error().Text());
        }
      }
      state.PauseTiming();
      if (container) (*container)->Shutdown(base::Context::Background());
    }
    if (!container) Die(container.error().Text());
    container->reset();
    logging::SetLogDirectory("");
    fs::remove_all(home);
    state.ResumeTiming();
  }
  phases.Report(state);
}

void BM_NewWithHomeEmpty(benchmark::State& state) {
  RunStartups(state, nullptr);
}
BENCHMARK(BM_NewWithHomeEmpty)->Unit(benchmark::kMillisecond);

void BM_NewWithHomeLargeLibrary(benchmark::State& state) {
  const std::string& template_db = LargeTemplateDatabase();
  RunStartups(state, &template_db);
}
BENCHMARK(BM_NewWithHomeLargeLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
