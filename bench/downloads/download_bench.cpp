// Downloads 1 GiB from a loopback HTTPS fake into a file through the shared
// download manager (resumable, with a progress queue, as a game version
// download runs) and with `curl -o`, in alternating rounds, and prints both
// throughputs.
//   bench_downloads [folder-on-the-disk-to-measure] [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "testing/fake_server.hpp"

// Fetches the same 1 GiB body from an HTTPS server running inside this process, once with a curl
// child process and once with the download manager in every round. Both clients trust the server
// through its own certificate, curl by way of a PEM file and the manager through its client
// options. Each finished file is deleted and synced away before the next transfer is timed, so
// that one contender does not pay for the other's pending writes. A failed step exits at once
// through Check, which leaves the work folder on disk.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBodySize = size_t{1} << 30;
constexpr size_t kChunk = 1 << 20;

// The size is fixed, so only the time varies: 2 seconds gives 1024 / 2 = 512 MiB/s.
double MibPerSecond(Clock::duration d) {
  return static_cast<double>(kBodySize) / (1 << 20) /
         std::chrono::duration<double>(d).count();
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s failed\n", what);
    std::exit(1);
  }
}

// Sorts its own copy, so the caller's rounds keep their order. An even count yields the upper
// middle value: {900, 1000} picks index 1, which is 1000.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Clock::duration TimeCurl(const std::string& url, const std::string& ca,
                         const std::string& out) {
  std::vector<std::string> args = {"curl", "--silent", "--fail", "--cacert",
                                   ca,     "--output", out,      url};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // null entry marks the end of the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  Check(posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0,
        "starting curl");
  int status = 0;
  waitpid(pid, &status, 0);
  // Read after the wait, so curl's figure includes process start, TLS handshake and exit.
  const auto took = Clock::now() - start;
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "curl download");
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? argv[1] : fs::temp_directory_path();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path work = parent / ("kestrune-bench-downloads-" + std::to_string(getpid()));
  fs::create_directories(work);

  // One pattern MiB, served 1024 times without holding the body in memory.
  auto pattern = std::make_shared<std::string>(kChunk, '\0');
  for (size_t i = 0; i < kChunk; ++i) (*pattern)[i] = static_cast<char>(i * 131 + 7);
  testsupport::FakeServer server(testsupport::Scheme::kHttps);
  server.Get("/game.tar.gz", [pattern](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        kBodySize, "application/octet-stream",
        [pattern](size_t offset, size_t length, httplib::DataSink& sink) {
          const size_t at = offset % kChunk;
          // Stops at the end of the pattern, and the server asks again from the new offset. At
          // offset 1,500,000, at is 451,424 and at most 597,152 bytes go out.
          return sink.write(pattern->data() + at, std::min(length, kChunk - at));
        });
  });
  server.Start();
  const std::string url = server.BaseUrl() + "/game.tar.gz";
  const std::string ca = (work / "ca.pem").string();
  std::ofstream(ca) << server.CertificatePEM();

  velquist::vshttp::ClientOptions options =
      kestrune::platform::downloader::DownloadClientOptions();
  options.extra_ca_pem = server.CertificatePEM();
  kestrune::platform::downloader::HttpDownloader http{
      velquist::vshttp::Client(options)};
  kestrune::platform::downloader::Manager manager(http, 3);

  std::vector<double> ours, curl;
  for (int round = 0; round < rounds; ++round) {
    const std::string curl_out = (work / "curl.bin").string();
    curl.push_back(MibPerSecond(TimeCurl(url, ca, curl_out)));
    fs::remove(curl_out);
    sync();

    kestrune::downloads::Request request;
    request.url = url;
    request.destination_path = (work / "downloads" / "game.tar.gz").string();
    request.resume = true;
    kestrune::downloads::ProgressQueue queue(8);
    // Empties the queue while Download feeds it; the events themselves are thrown away.
    std::thread consumer([&] {
      while (queue.Pop(base::Context())) {
      }
    });
    const auto start = Clock::now();
    base::Status done = manager.Download(base::Context(), request, &queue);
    const auto took = Clock::now() - start;
    // Must come before the join, since closing is what ends the consumer's Pop loop.
    queue.Close();
    consumer.join();
    Check(static_cast<bool>(done), "manager download");
    Check(fs::file_size(request.destination_path) == kBodySize, "downloaded size");
    ours.push_back(MibPerSecond(took));
    // Every round uses this same path with resume set, so the finished file has to go before the
    // next round.
    fs::remove(request.destination_path);
    sync();
    std::printf("round %d: download manager %.0f MiB/s, curl -o %.0f MiB/s\n",
                round + 1, ours.back(), curl.back());
  }
  std::printf("median: download manager %.0f MiB/s, curl -o %.0f MiB/s: %.2f of "
              "curl (aim: at least 0.9)\n",
              Median(ours), Median(curl), Median(ours) / Median(curl));
  manager.Shutdown();
  server.Stop();
  fs::remove_all(work);
  return 0;
}
