// Installs a game .tar.gz of 20,000 small files and one large file with the
// archive installer and unpacks the same archive with `tar xzf`, alternating
// over a few rounds, and prints the median times and the installer's over
// tar's.
//   bench_versions_install [folder-on-the-disk-to-measure] [large-file-MiB]
//                          [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/instances/timed_command.hpp"
#include "internal/platform/filesystem/archive_installer.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Incompressible bytes, so the archive is as large as its content.
void FillRandom(std::vector<char>& buffer, uint64_t& state) {
  // Steps by whole 8-byte words, so a remainder shorter than 8 bytes would stay as it was; both
  // callers pass multiples of 8 (4096 and 1 << 20).
  for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    // The state is the caller's and carries over between calls, so successive files get different
    // bytes. It must start non-zero: these shifts and xors turn zero into zero.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(buffer.data() + i, &state, 8);
  }
}

// Writes the small files first, which also creates `root`; the two files written straight into
// `root` below rely on that.
void BuildGame(const fs::path& root, int64_t large_mib) {
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  std::vector<char> small(4096);
  for (int i = 0; i < 20000; ++i) {
    // 20000 files over 200 folders gives 100 per folder; file 205, for instance, becomes
    // assets/d5/f205.json.
    const fs::path dir = root / "assets" / ("d" + std::to_string(i % 200));
    fs::create_directories(dir);
    FillRandom(small, state);
    std::ofstream(dir / ("f" + std::to_string(i) + ".json"), std::ios::binary)
        .write(small.data(), static_cast<std::streamsize>(small.size()));
  }
  std::ofstream(root / "vintagestory") << "#!/bin/sh\n";
  std::ofstream big(root / "VintagestoryLib.dll", std::ios::binary);
  // One chunk is 1 MiB, so the loop count is the file's size in MiB. Refilling it for each write
  // keeps gzip from finding repeats.
  std::vector<char> chunk(1 << 20);
  for (int64_t i = 0; i < large_mib; ++i) {
    FillRandom(chunk, state);
    big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

// Runs a program found through PATH, without a shell, and waits for it. Returns its exit code, or
// -1 when a signal ended it.
int Run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // execvp wants non-const pointers. They point into the strings of `args`, which the child has
    // as its own copy after fork.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp fails; 127 is what shells report for a command not found. _exit skips
    // flushing the stdio buffers copied from the parent, which would print pending output twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string parent = argc > 1 ? argv[1] : fs::temp_directory_path().string();
  const int64_t large_mib = argc > 2 ? std::atoll(argv[2]) : 900;
  // atoi gives 0 for text that is no number, so the lower bound turns that, zero and negative
  // counts into one round.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  // The process id keeps two simultaneous runs out of each other's folder.
  const fs::path work = fs::path(parent) / ("kestrune-bench-versions-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path game = work / "game";
  const fs::path archive = work / "game.tar.gz";
  std::printf("building %lld MiB + 20000 files...\n", static_cast<long long>(large_mib));
  BuildGame(game / "vintagestory-game", large_mib);
  // "gzip -1" is a single argument, which tar splits into program and option itself. The fastest
  // level is enough, as the content hardly compresses.
  if (Run({"tar", "-C", game.string(), "-I", "gzip -1", "-cf", archive.string(),
           "vintagestory-game"}) != 0) {
    std::fprintf(stderr, "tar czf failed\n");
    return 1;
  }
  fs::remove_all(game);
  std::printf("archive: %.1f MiB\n",
              static_cast<double>(fs::file_size(archive)) / (1 << 20));
  // Writes out the pages left from building the archive, so that the first round does not share
  // the disk with them.
  sync();

  // Neither side syncs on its own, so neither is timed with a sync; one
  // runs after each side instead, so each starts from written-out pages.
  auto by_tar = [&](const fs::path& into) {
    fs::create_directories(into);
    // The clock covers starting the tar process as well as the unpacking, but not creating the
    // folder.
    auto start = std::chrono::steady_clock::now();
    if (Run({"tar", "-C", into.string(), "-xzf", archive.string()}) != 0) {
      benchsupport::Die("tar xzf failed");
    }
    return benchsupport::Seconds(std::chrono::steady_clock::now() - start);
  };
  kestrune::platform::filesystem::ArchiveInstaller installer;
  int64_t reports = 0, size_bytes = 0;
  auto by_installer = [&](const fs::path& into) {
    // Creates just the parent; the target folder itself is left to the installer.
    fs::create_directories(into.parent_path());
    auto start = std::chrono::steady_clock::now();
    auto installed =
        installer.Install(base::Context::Background(), archive.string(),
                          into.string(), "", "",
                          [&](int64_t, int64_t) { ++reports; });
    // The time is taken before the result is looked at, so error handling stays outside the
    // measurement.
    const double seconds = benchsupport::Seconds(std::chrono::steady_clock::now() - start);
    if (!installed) benchsupport::Die("install failed: " + installed.error().Text());
    size_bytes = installed->size_bytes;
    return seconds;
  };
  const benchsupport::Rounds times = benchsupport::Interleaved(
      rounds,
      [&] {
        // The time is already fixed when the folder is deleted and synced, so neither counts.
        // Deleting also lets the next round install to the same path again.
        const double seconds = by_installer(work / "versions" / "1.0");
        fs::remove_all(work / "versions");
        sync();
        return seconds;
      },
      [&] {
        const double seconds = by_tar(work / "tar");
        fs::remove_all(work / "tar");
        sync();
        return seconds;
      });
  const double install_seconds = benchsupport::Median(times.subject);
  const double tar_seconds = benchsupport::Median(times.reference);
  std::printf("medians of %d interleaved rounds, wall time\n", rounds);
  std::printf("tar xzf:           %.2f s\n", tar_seconds);
  // The report count adds up over the installs of all rounds, while the size is that of the last
  // install.
  std::printf("archive installer: %.2f s (%lld progress reports in all, %.1f MiB)\n",
              install_seconds, static_cast<long long>(reports),
              static_cast<double>(size_bytes) / (1 << 20));
  // Above 1 the installer is slower: medians of 6 s against 4 s print 1.50.
  std::printf("installer / tar:   %.2f\n", install_seconds / tar_seconds);
  fs::remove_all(work);
  return 0;
}
