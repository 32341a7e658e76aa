// A catalog download of one 256 MiB release from the loopback mod database
// (the task, its progress relay, the library record and the archive's
// metadata) beside `curl -o` of the same file, in interleaved rounds, with
// the process's resident growth while the download runs. Aims: at least 0.9
// of curl's throughput, and under 32 MiB of growth.
//   bench_mod_download [rounds]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "bench/instances/timed_command.hpp"
#include "internal/app/mod_downloads_testing.hpp"

namespace {

namespace fs = std::filesystem;
namespace kst = kestrune;
using kst::app::testkit::fake::FakeRelease;

constexpr size_t kReleaseBytes = size_t{256} << 20;

// A zip of a stored 256 MiB entry and the mod's metadata.
std::string LargeRelease(const fs::path& dir) {
  std::string data(kReleaseBytes - 4096, '\0');
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 131 + 7);
  }
  const fs::path path = dir / "large.zip";
  velquist::modinfo::testkit::WriteArchive(
      path, {{"modinfo.json", R"({"modid":"large","version":"1.0.0"})"},
             {"data.bin", std::move(data), /*compress=*/false}});
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove(path);
  return bytes;
}

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The fixture of the download tests, run outside a test.
class Bench final : public kst::app::testkit::ModDownloadsTest {
 public:
  void TestBody() override {}

  void Prepare() {
    SetUp();
    FakeRelease release{.id = "701",
                        .version = "1.0.0",
                        .game_versions = {"1.21.0"},
                        .file_name = "large-1.0.0.zip",
                        .body = LargeRelease(root_)};
    size_ = release.body.size();
    moddb_.AddMod({.id = 7, .name = "Large", .releases = {std::move(release)}});
    Start();
    ca_ = root_ + "/ca.pem";
    std::ofstream(ca_) << moddb_.CertificatePEM();
  }
  void Finish() { TearDown(); }

  // Seconds of one download-only task, the release first taken out of the
  // library; the peak resident growth is kept.
  double Ours() {
    if (!library_.Delete(ctx_, "7", "701")) benchsupport::Die("clearing");
    sync();
    std::atomic<bool> running = true;
    const int64_t before = ResidentBytes();
    std::jthread sampler([&] {
      while (running) {
        growth_ = std::max(growth_, ResidentBytes() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto start = std::chrono::steady_clock::now();
    kst::mods::ModTaskOutcome out = Download("7", {}, /*download_only=*/true);
    const double took =
        benchsupport::Seconds(std::chrono::steady_clock::now() - start);
    running = false;
    if (out.error) benchsupport::Die(out.error.Text());
    if (out.value.downloaded.file_size != static_cast<int64_t>(size_)) {
      benchsupport::Die("downloaded size");
    }
    return took;
  }

  double Curl() {
    const std::string out = root_ + "/curl.zip";
    const double took = benchsupport::TimeCommand(
        {"curl", "--silent", "--fail", "--cacert", ca_, "--output", out,
         moddb_.Server().BaseUrl() + "/files/701/file"});
    fs::remove(out);
    sync();
    return took;
  }

  double MibPerSecond(double seconds) const {
    return static_cast<double>(size_) / (1 << 20) / seconds;
  }
  double GrowthMib() const { return static_cast<double>(growth_) / (1 << 20); }

 private:
  size_t size_ = 0;
  std::string ca_;
  int64_t growth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  Bench bench;
  bench.Prepare();
  benchsupport::Rounds times = benchsupport::Interleaved(
      rounds, [&] { return bench.Ours(); }, [&] { return bench.Curl(); });
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d: DownloadMod %.0f MiB/s, curl -o %.0f MiB/s\n", r + 1,
                bench.MibPerSecond(times.subject[r]),
                bench.MibPerSecond(times.reference[r]));
  }
  const double ours = bench.MibPerSecond(benchsupport::Median(times.subject));
  const double curl = bench.MibPerSecond(benchsupport::Median(times.reference));
  std::printf(
      "median: DownloadMod %.0f MiB/s, curl -o %.0f MiB/s: %.2f of curl (aim: "
      "at least 0.9); resident growth %.1f MiB (aim: under 32)\n",
      ours, curl, ours / curl, bench.GrowthMib());
  bench.Finish();
  return 0;
}
