// Reading the metadata of mod archives the size of real ones: 1,000 archives
// of 300 asset entries each, the metadata file last in the central
// directory so that every entry name is looked at; beside a loop of
// `unzip -p` printing the same entry, with TZ unset as on the usual desktop
// (where a reader that converts every entry's time re-reads the time zone
// file each time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "velquist/modinfo/modinfo.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace {

namespace fs = std::filesystem;
using velquist::modinfo::testkit::ArchiveEntry;

// Times two ways of getting the metadata out of the same archives: ReadArchive inside this
// process, and one unzip process per archive. Archives() writes the set on first use, ahead of the
// timed loops, and both benchmarks walk its paths in the same order. TZ is removed during static
// initialization, before any benchmark runs, and the spawned unzip inherits that environment. Both
// report the same per-archive counter, so the results compare directly.
const bool kTimeZoneUnset = [] { return ::unsetenv("TZ") == 0; }();

constexpr int kArchives = 1000;
constexpr int kOtherEntries = 300;

class ArchiveSet {
 public:
  ArchiveSet() {
    // The process id keeps runs going on at the same time in separate folders.
    dir_ = fs::temp_directory_path() /
           ("mods-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (int a = 0; a < kArchives; ++a) {
      std::vector<ArchiveEntry> entries;
      entries.reserve(kOtherEntries + 1);
      for (int e = 0; e < kOtherEntries; ++e) {
        // Each entry is one letter repeated 200 times, cycling through the alphabet: entry 27 is
        // filled with 'b'.
        entries.push_back({"assets/mod" + std::to_string(a) +
                               "/textures/block/tile" + std::to_string(e) +
                               ".png",
                           std::string(200, static_cast<char>('a' + e % 26))});
      }
      entries.push_back({"modinfo.json",
                         R"({"type":"code","modid":"mod)" + std::to_string(a) +
                             R"(","name":"Mod","version":"1.2.3",)"
                             R"("dependencies":{"game":"1.19.0"}})"});
      fs::path path = dir_ / ("mod" + std::to_string(a) + ".zip");
      velquist::modinfo::testkit::WriteArchive(path, entries);
      paths_.push_back(path);
    }
  }
  // The set is a function-local static, so this runs at normal process exit and takes the archives
  // with it.
  ~ArchiveSet() { fs::remove_all(dir_); }
  const std::vector<fs::path>& Paths() const { return paths_; }

 private:
  fs::path dir_;
  std::vector<fs::path> paths_;
};

const ArchiveSet& Archives() {
  static const ArchiveSet set;
  return set;
}

void BM_ReadArchive(benchmark::State& state) {
  const ArchiveSet& set = Archives();
  for (auto _ : state) {
    for (const fs::path& path : set.Paths()) {
      auto info = velquist::modinfo::ReadArchive(path);
      if (!info) state.SkipWithError(info.error().Text().c_str());
      // Keeps the compiler from discarding a result that nothing else uses.
      benchmark::DoNotOptimize(info);
    }
  }
  state.SetItemsProcessed(state.iterations() * kArchives);
  // A rate divides the count by the elapsed seconds, and kInvert turns that into seconds per
  // archive: 2 iterations are 2,000 archives, and if they take 1 s the counter shows 0.0005 s.
  state.counters["per_archive"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kArchives),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// POSIX leaves it to the program to declare this variable; C linkage makes it the C library's own,
// even inside this namespace.
extern "C" char** environ;

// unzip -p ARCHIVE modinfo.json > /dev/null, waited for.
bool UnzipToNull(const fs::path& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened as descriptor 1 in the child only, so this process keeps its output. Errors from unzip
  // still show, as descriptor 2 is untouched.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string archive = path.string();
  // Writable arrays, because argv takes pointers to non-const char, which string literals do not
  // convert to.
  char arg0[] = "unzip", arg1[] = "-p", arg3[] = "modinfo.json";
  char* argv[] = {arg0, arg1, archive.data(), arg3, nullptr};
  pid_t pid = 0;
  // Looks unzip up in PATH and returns an error number directly, not through errno.
  int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waiting here puts the child's whole run inside the measured time and leaves no zombie behind.
  if (::waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal counts as a failure, as does any nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ReferenceUnzipLoop(benchmark::State& state) {
  const ArchiveSet& set = Archives();
  if (!kTimeZoneUnset) state.SkipWithError("TZ stays set");
  for (auto _ : state) {
    for (const fs::path& path : set.Paths()) {
      if (!UnzipToNull(path)) state.SkipWithError("unzip -p failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kArchives);
  state.counters["per_archive"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kArchives),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time is essential here: the work happens in child processes, whose CPU time the default
// clock does not count.
BENCHMARK(BM_ReferenceUnzipLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
