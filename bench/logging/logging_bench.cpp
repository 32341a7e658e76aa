// Records per second through the whole logger (rendering, escaping,
// redaction, ring, file and standard error) and the memory it holds over a
// million records, side by side with a reference: a plain loop that formats
// the same line and makes the same system calls per line (one write to a
// file, one to standard error). Standard error goes to /dev/null so the
// terminal is not what is measured; the files are in a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/log.hpp"
#include "internal/platform/logging/logging.hpp"

namespace {

namespace fs = std::filesystem;
namespace logging = kestrune::platform::logging;

class LogFixture {
 public:
  LogFixture() {
    std::string tmpl = (fs::temp_directory_path() / "logbench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    saved_stderr_ = ::dup(STDERR_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
    logging::Setup(logging::kDefaultRingSize);
    logging::SetFileHeader(logging::FileHeader("bench", base::Now()));
    logging::SetLogDirectory((dir_ / "logs").string());
  }
  ~LogFixture() {
    logging::SetLogDirectory("");
    base::log::SetHandler(nullptr);
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
  int saved_stderr_;
};

// A record shaped like the launcher's own: a prefixed message, a few
// attributes, one of them sensitive.
void LogTypical(int64_t i) {
  base::log::Info("mods: download finished",
                  {{"instance", "d41d8cd98f00b204e9800998ecf8427e"},
                   {"mod", "carryon"},
                   {"bytes", i},
                   {"took", std::chrono::milliseconds(1250)},
                   {"token", "abcdef123456"}});
}

void BM_LogRecord(benchmark::State& state) {
  LogFixture fixture;
  int64_t i = 0;
  for (auto _ : state) LogTypical(i++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRecord)->MinTime(2.0);

// The reference: the line the logger writes for LogTypical, formatted with
// snprintf into a stack buffer, then one write to an append-only file and
// one to standard error, as the logger does.
void BM_ReferenceSameSystemCalls(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "logref-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  fs::path dir = tmpl;
  int file = ::open((dir / "reference.log").c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int64_t i = 0;
  char line[512];
  for (auto _ : state) {
    auto now = std::chrono::system_clock::now();
    std::time_t sec = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&sec, &tm);
    int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             now.time_since_epoch())
                             .count() %
                         1000);
    int n = std::snprintf(
        line, sizeof line,
        "%04d-%02d-%02d %02d:%02d:%02d.%03d | INFO  | mods: download "
        "finished instance=*** mod=carryon bytes=%lld took=1.25s token=***\n",
        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
        tm.tm_sec, ms, static_cast<long long>(i++));
    benchmark::DoNotOptimize(::write(file, line, static_cast<size_t>(n)));
    benchmark::DoNotOptimize(::write(null_fd, line, static_cast<size_t>(n)));
  }
  state.SetItemsProcessed(state.iterations());
  ::close(file);
  ::close(null_fd);
  fs::remove_all(dir);
}
BENCHMARK(BM_ReferenceSameSystemCalls)->MinTime(2.0);

void BM_Redact(benchmark::State& state) {
  const std::string text =
      "mods: download finished instance=d41d8cd98f00b204e9800998ecf8427e "
      "mod=carryon bytes=123456 took=1.25s token=abcdef123456";
  for (auto _ : state) benchmark::DoNotOptimize(logging::Redact(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Redact);

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Memory after the ring has filled must not grow with the number of
// records: the growth over the second half of a million records is
// reported next to the resident size.
void BM_MillionRecordsMemory(benchmark::State& state) {
  LogFixture fixture;
  for (auto _ : state) {
    for (int64_t i = 0; i < 500'000; ++i) LogTypical(i);
    long half = ResidentKiB();
    for (int64_t i = 0; i < 500'000; ++i) LogTypical(i);
    long full = ResidentKiB();
    state.counters["rss_kib"] = static_cast<double>(full);
    state.counters["growth_second_half_kib"] = static_cast<double>(full - half);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MillionRecordsMemory)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
