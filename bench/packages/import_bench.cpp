// Extracts the embedded mod of a package holding one large mod file (512 MiB
// by default) the way an import does, and the same entry with `unzip`, each
// followed by `sync` inside its time, alternating over a few rounds; prints
// the median times, the import's over unzip's, and how much the resident
// memory grew during the imports.
//   bench_packages_import [folder-on-the-disk-to-measure] [mod-MiB] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/instances/timed_command.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancepackage/store.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace pkg = kestrune::platform::instancepackage;

namespace {

// Incompressible bytes, so the entry is as large as the file.
void WriteRandom(const fs::path& path, int64_t mib) {
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  std::vector<char> chunk(1 << 20);
  std::ofstream out(path, std::ios::binary);
  for (int64_t i = 0; i < mib; ++i) {
    for (size_t j = 0; j + 8 <= chunk.size(); j += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(chunk.data() + j, &state, 8);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

int Run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The package, written in a child process so that its memory does not
// count towards the import's.
bool BuildPackage(const fs::path& root, const fs::path& package, int64_t mib) {
  pid_t pid = fork();
  if (pid == 0) {
    const fs::path mod = root / "big.zip";
    WriteRandom(mod, mib);
    kestrune::instances::PackageWriteSource source;
    source.manifest.schema_version = 3;
    source.manifest.name = "Bench";
    source.manifest.game_version = {"1.20.4", "1.20.4"};
    source.manifest.mods = {{"", "", "Big", "1.0", "big.zip", "embedded", "",
                             "", true, "automatic"}};
    source.instance_dir = root.string();
    source.embedded_mods = {{"big.zip", mod.string()}};
    pkg::Store store(kestrune::platform::filesystem::SanitizeClientSettings);
    auto written = store.Write(base::Context::Background(), package, source);
    fs::remove(mod);
    _exit(written ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int64_t mib = argc > 2 ? std::atoll(argv[2]) : 512;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  setenv("TMPDIR", base.c_str(), 1);
  testsupport::TempDir dir("kestrune-bench-packages");
  const fs::path package = dir / "bench.kestrune";
  if (!BuildPackage(dir.path(), package, mib)) {
    std::fprintf(stderr, "could not build the package\n");
    return 1;
  }
  Run({"sync"});

  const base::Context ctx = base::Context::Background();
  pkg::Store store(kestrune::platform::filesystem::SanitizeClientSettings);
  const long peak_before = PeakKib();
  // Each side extracts into a fresh folder and ends with `sync`, inside its
  // time; the sides alternate which goes first.
  auto import = [&](const fs::path& into) {
    fs::create_directories(into);
    auto start = std::chrono::steady_clock::now();
    auto archive = store.Open(package);
    if (!archive) benchsupport::Die(archive.error().Text());
    if (auto done = (*archive)->ExtractConfigs(ctx, into); !done) {
      benchsupport::Die(done.error().Text());
    }
    if (auto done = (*archive)->ExtractEmbeddedMod(ctx, "big.zip", into / "Mods");
        !done) {
      benchsupport::Die(done.error().Text());
    }
    Run({"sync"});
    return Seconds(start);
  };
  auto unzip = [&](const fs::path& into) {
    fs::create_directories(into);
    auto start = std::chrono::steady_clock::now();
    if (Run({"unzip", "-q", "-o", package.string(), "mods/big.zip", "-d",
             into.string()}) != 0) {
      benchsupport::Die("unzip failed");
    }
    Run({"sync"});
    return Seconds(start);
  };
  // Each side cleans up after itself, outside its time.
  const benchsupport::Rounds times = benchsupport::Interleaved(
      rounds,
      [&] {
        const double seconds = import(dir / "ours");
        fs::remove_all(dir / "ours");
        Run({"sync"});
        return seconds;
      },
      [&] {
        const double seconds = unzip(dir / "theirs");
        fs::remove_all(dir / "theirs");
        Run({"sync"});
        return seconds;
      });
  const long grown_kib = PeakKib() - peak_before;
  const double ours_s = benchsupport::Median(times.subject);
  const double unzip_s = benchsupport::Median(times.reference);
  std::printf("medians of %d interleaved rounds, wall time\n", rounds);
  std::printf("package import of a %lld MiB mod + sync: %.2f s (%.0f MiB/s)\n",
              static_cast<long long>(mib), ours_s, mib / ours_s);
  std::printf("unzip + sync:                         %.2f s (%.0f MiB/s)\n",
              unzip_s, mib / unzip_s);
  std::printf("import / unzip: %.2f\n", ours_s / unzip_s);
  std::printf("resident memory growth during the imports: %.1f MiB\n",
              grown_kib / 1024.0);
  return 0;
}
