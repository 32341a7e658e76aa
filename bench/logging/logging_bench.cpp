// Records per second through the whole logger (rendering, escaping,
// redaction, ring, file and standard error) and the memory it holds over a
// million records. Standard error goes to /dev/null so the terminal is not
// what is measured; the file log writes to a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
