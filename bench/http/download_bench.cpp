// Download throughput of vshttp against the curl command line, both fetching
// the same 200 MB body from a local fake, plus how fast a cancelled context
// ends a request. Run: build/<dir>/bench/http/bench_http_download [rounds]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_server.hpp"
#include "velquist/vshttp/vshttp.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kBodySize = 200u << 20;
constexpr size_t kChunk = 1u << 20;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double MegabytesPerSecond(Clock::duration d) {
  return static_cast<double>(kBodySize) / (1 << 20) / Seconds(d);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Best(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// Loopback throughput swings with whatever else the machine runs, so the
// rounds interleave the contenders and both the median and the best round
// are shown.
void Report(const char* name, const std::vector<double>& rates,
            const std::vector<double>& curl) {
  std::printf(
      "  %-22s median %6.0f MiB/s (%.2f of curl)  best %6.0f MiB/s (%.2f of "
      "curl)\n",
      name, Median(rates), Median(rates) / Median(curl), Best(rates),
      Best(rates) / Best(curl));
}

class CountingSink final : public velquist::vshttp::BodySink {
 public:
  bool Write(std::string_view chunk) override {
    bytes += chunk.size();
    return true;
  }
  size_t bytes = 0;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s failed\n", what);
    std::exit(1);
  }
}

Clock::duration TimeStreaming(const velquist::vshttp::Client& client,
                              const std::string& url) {
  auto request = velquist::vshttp::NewRequest("GET", url).value();
  CountingSink sink;
  auto start = Clock::now();
  auto transfer = client.Send(base::Context(), request, sink);
  auto elapsed = Clock::now() - start;
  Check(!transfer.error && sink.bytes == kBodySize,
        "vshttp streaming download");
  return elapsed;
}

Clock::duration TimeBuffered(const velquist::vshttp::Client& client,
                             const std::string& url) {
  auto request = velquist::vshttp::NewRequest("GET", url).value();
  auto start = Clock::now();
  auto response = velquist::vshttp::Do(base::Context(), client, {},
                                       "bench: download", request, kBodySize);
  auto elapsed = Clock::now() - start;
  Check(response && response->body.size() == kBodySize, "vshttp Do download");
  return elapsed;
}

Clock::duration TimeCurlCommand(const std::string& url) {
  std::vector<std::string> args = {"curl",     "--silent",  "--fail",
                                   "--output", "/dev/null", url};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  Check(posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0,
        "starting curl");
  int status = 0;
  waitpid(pid, &status, 0);
  auto elapsed = Clock::now() - start;
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "curl download");
  return elapsed;
}

// The time from cancel() to Do returning, for a request waiting in back-off
// or in the middle of a stalled body.
milliseconds::rep WorstCancelLatencyMicros(
    const velquist::vshttp::Client& client, testsupport::FakeServer& server,
    const std::string& path, velquist::vshttp::RetryPolicy policy) {
  int64_t worst = 0;
  for (int i = 0; i < 20; ++i) {
    auto [ctx, cancel] = base::Context::WithCancel(base::Context());
    size_t seen = server.RequestCount();
    Clock::time_point cancelled_at;
    std::thread canceller([&, cancel = cancel] {
      while (server.RequestCount() == seen)
        std::this_thread::sleep_for(milliseconds(1));
      std::this_thread::sleep_for(milliseconds(30));
      cancelled_at = Clock::now();
      cancel();
    });
    auto result = velquist::vshttp::Do(
        ctx, client, policy, "bench: cancel",
        velquist::vshttp::NewRequest("GET", server.BaseUrl() + path).value(),
        1 << 20);
    auto returned_at = Clock::now();
    canceller.join();
    if (result || !base::Is(result.error(), base::kCanceled)) {
      std::fprintf(
          stderr, "bench: cancellation: %s\n",
          result ? "request succeeded" : result.error().Text().c_str());
      std::exit(1);
    }
    worst = std::max<int64_t>(
        worst, std::chrono::duration_cast<std::chrono::microseconds>(
                   returned_at - cancelled_at)
                   .count());
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  static const std::string chunk(kChunk, 'x');

  testsupport::FakeServer server;
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        kBodySize, "application/octet-stream",
        [](size_t offset, size_t length, httplib::DataSink& sink) {
          size_t n = std::min({length, kChunk, kBodySize - offset});
          return sink.write(chunk.data(), n);
        });
  });
  server.Get("/busy", testsupport::Respond(503, "busy"));
  // Held briefly, so stalled handlers do not pile up in the server's pool.
  server.Get("/stall",
             testsupport::StallingBody(server, "partial", milliseconds(300)));
  server.Start();
  std::string url = server.BaseUrl() + "/big";

  velquist::vshttp::Client client =
      velquist::vshttp::DefaultClient(std::chrono::minutes(5));
  TimeStreaming(client, url);  // warm the pool and the page cache
  TimeCurlCommand(url);

  std::vector<double> streaming, buffered, command;
  for (int i = 0; i < rounds; ++i) {
    streaming.push_back(MegabytesPerSecond(TimeStreaming(client, url)));
    buffered.push_back(MegabytesPerSecond(TimeBuffered(client, url)));
    command.push_back(MegabytesPerSecond(TimeCurlCommand(url)));
  }
  std::printf("200 MiB from 127.0.0.1, %d interleaved rounds\n", rounds);
  Report("curl command line", command, command);
  Report("vshttp Send (stream)", streaming, command);
  Report("vshttp Do (in memory)", buffered, command);

  velquist::vshttp::RetryPolicy long_backoff{3, std::chrono::seconds(30),
                                             std::chrono::seconds(30),
                                             std::chrono::seconds(30)};
  std::printf("worst of 20 cancellations, cancel() to return\n");
  std::printf(
      "  during back-off       %8.2f ms\n",
      WorstCancelLatencyMicros(client, server, "/busy", long_backoff) / 1000.0);
  std::printf("  during a slow body    %8.2f ms\n",
              WorstCancelLatencyMicros(client, server, "/stall", {}) / 1000.0);
  return 0;
}
