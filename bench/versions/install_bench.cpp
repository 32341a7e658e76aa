// Installs a game .tar.gz of 20,000 small files and one large file with the
// archive installer and unpacks the same archive with `tar xzf`, and prints
// both times and their ratio.
//   bench_versions_install [folder-on-the-disk-to-measure] [large-file-MiB]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/platform/filesystem/archive_installer.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Incompressible bytes, so the archive is as large as its content.
void FillRandom(std::vector<char>& buffer, uint64_t& state) {
  for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(buffer.data() + i, &state, 8);
  }
}

void BuildGame(const fs::path& root, int64_t large_mib) {
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  std::vector<char> small(4096);
  for (int i = 0; i < 20000; ++i) {
    const fs::path dir = root / "assets" / ("d" + std::to_string(i % 200));
    fs::create_directories(dir);
    FillRandom(small, state);
    std::ofstream(dir / ("f" + std::to_string(i) + ".json"), std::ios::binary)
        .write(small.data(), static_cast<std::streamsize>(small.size()));
  }
  std::ofstream(root / "vintagestory") << "#!/bin/sh\n";
  std::ofstream big(root / "VintagestoryLib.dll", std::ios::binary);
  std::vector<char> chunk(1 << 20);
  for (int64_t i = 0; i < large_mib; ++i) {
    FillRandom(chunk, state);
    big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

int Run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string parent = argc > 1 ? argv[1] : fs::temp_directory_path().string();
  const int64_t large_mib = argc > 2 ? std::atoll(argv[2]) : 900;
  const fs::path work = fs::path(parent) / ("kestrune-bench-versions-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path game = work / "game";
  const fs::path archive = work / "game.tar.gz";
  std::printf("building %lld MiB + 20000 files...\n", static_cast<long long>(large_mib));
  BuildGame(game / "vintagestory-game", large_mib);
  if (Run({"tar", "-C", game.string(), "-I", "gzip -1", "-cf", archive.string(),
           "vintagestory-game"}) != 0) {
    std::fprintf(stderr, "tar czf failed\n");
    return 1;
  }
  fs::remove_all(game);
  std::printf("archive: %.1f MiB\n",
              static_cast<double>(fs::file_size(archive)) / (1 << 20));
  sync();

  const fs::path by_tar = work / "tar";
  fs::create_directories(by_tar);
  auto start = std::chrono::steady_clock::now();
  if (Run({"tar", "-C", by_tar.string(), "-xzf", archive.string()}) != 0) {
    std::fprintf(stderr, "tar xzf failed\n");
    return 1;
  }
  const double tar_seconds = Seconds(std::chrono::steady_clock::now() - start);
  fs::remove_all(by_tar);
  sync();

  kestrune::platform::filesystem::ArchiveInstaller installer;
  const std::string target = (work / "versions" / "1.0").string();
  fs::create_directories(work / "versions");
  int64_t reports = 0;
  start = std::chrono::steady_clock::now();
  auto installed = installer.Install(base::Context::Background(), archive.string(),
                                     target, "", "",
                                     [&](int64_t, int64_t) { ++reports; });
  const double install_seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!installed) {
    std::fprintf(stderr, "install failed: %s\n", installed.error().Text().c_str());
    return 1;
  }
  std::printf("tar xzf:           %.2f s\n", tar_seconds);
  std::printf("archive installer: %.2f s (%lld progress reports, %.1f MiB)\n",
              install_seconds, static_cast<long long>(reports),
              static_cast<double>(installed->size_bytes) / (1 << 20));
  std::printf("ratio:             %.2f (aim: at most 2.2)\n",
              install_seconds / tar_seconds);
  fs::remove_all(work);
  return 0;
}
