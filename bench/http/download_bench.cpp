// Download throughput of vshttp against the curl command line, both fetching
// the same 1 GiB body from a local fake over HTTP and over HTTPS and writing
// it to a file, plus how fast a cancelled context ends a request. The fake
// that serves the body runs in a process of its own, as a real server does.
// Run: build/<dir>/bench/http/bench_http_download [rounds] [folder]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_server.hpp"
#include "velquist/vshttp/vshttp.hpp"

// Compares vshttp with curl over HTTP and HTTPS, then times how quickly a cancelled request
// returns. Two child processes serve the large body, and each passes its address and certificate
// back through a pipe before the parent goes on. MeasureThroughput runs both contenders against
// one child and collects rates per round, which Report prints relative to curl. The children live
// until their ServerProcess objects are destroyed at the end of main, so they sit idle during the
// cancellation part.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kBodySize = size_t{1} << 30;
constexpr size_t kChunk = 1u << 20;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// For example, 4 seconds for the 1024 MiB body gives 256 MiB/s.
double MegabytesPerSecond(Clock::duration d) {
  return static_cast<double>(kBodySize) / (1 << 20) / Seconds(d);
}

// Takes a copy to sort, leaving the rounds in order for the caller. With an even count the upper
// of the two middle values is returned.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Needs at least one value, because max_element on an empty vector returns end(). main keeps
// rounds at 1 or more.
double Best(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// Loopback throughput swings with whatever else the machine runs, so the
// rounds interleave the contenders and both the median and the best round
// are shown.
void Report(const char* name, const std::vector<double>& rates,
            const std::vector<double>& curl) {
  // Median is divided by median and best by best, so the two ratios may come from different
  // rounds.
  std::printf(
      "  %-22s median %6.0f MiB/s (%.2f of curl)  best %6.0f MiB/s (%.2f of "
      "curl)\n",
      name, Median(rates), Median(rates) / Median(curl), Best(rates),
      Best(rates) / Best(curl));
}

// Writes the body to a file as it arrives, as curl --output does.
class FileSink final : public velquist::vshttp::BodySink {
 public:
  // A failed open leaves fd_ at -1, which Open reports; the constructor itself signals nothing.
  explicit FileSink(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                   0600)) {}
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // write may accept less than it was given, so the loop sends the rest: if 10,000 of 16,384 bytes
  // are taken, 6,384 remain for the next pass. Returning false tells the caller that the chunk was
  // not stored in full.
  bool Write(std::string_view chunk) override {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n <= 0) return false;
      chunk.remove_prefix(static_cast<size_t>(n));
      bytes += static_cast<size_t>(n);
    }
    return true;
  }
  bool Open() const { return fd_ >= 0; }
  // Counts the bytes write accepted, not those offered, so TimeStreaming can compare it with
  // kBodySize.
  size_t bytes = 0;

 private:
  int fd_;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s failed\n", what);
    std::exit(1);
  }
}

Clock::duration TimeStreaming(const velquist::vshttp::Client& client,
                              const std::string& url,
                              const std::string& file) {
  auto request = velquist::vshttp::NewRequest("GET", url).value();
  auto start = Clock::now();
  size_t bytes = 0;
  {
    // The inner block closes the file before the clock is read, as curl also closes its output
    // before it exits. The count is copied out because the sink is gone after the block.
    FileSink sink(file);
    Check(sink.Open(), "opening the output file");
    auto transfer = client.Send(base::Context(), request, sink);
    Check(!transfer.error, "vshttp streaming download");
    bytes = sink.bytes;
  }
  auto elapsed = Clock::now() - start;
  Check(bytes == kBodySize, "vshttp streaming download's size");
  std::filesystem::remove(file);
  return elapsed;
}

Clock::duration TimeCurlCommand(const std::string& url,
                                const std::string& file,
                                const std::string& ca_file) {
  std::vector<std::string> args = {"curl", "--silent", "--fail", "--output",
                                   file};
  // An empty ca_file stands for plain HTTP, where curl needs no certificate.
  if (!ca_file.empty()) {
    args.push_back("--cacert");
    args.push_back(ca_file);
  }
  args.push_back(url);
  // Built only after the last push_back to args: growing that vector may move the strings and
  // leave these pointers dangling.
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
  // Checked after the clock has stopped, so neither this nor the removal counts towards curl's
  // time.
  Check(std::filesystem::file_size(file) == kBodySize, "curl download's size");
  std::filesystem::remove(file);
  return elapsed;
}

// The fake serving the large body, in a child process forked before this
// one starts any thread. It runs until the benchmark closes its end of the
// hold pipe (or ends).
class ServerProcess {
 public:
  explicit ServerProcess(testsupport::Scheme scheme) {
    // up carries the address and certificate from child to parent. hold never carries data; only
    // the closing of its write end matters.
    int up[2], hold[2];
    Check(::pipe2(up, O_CLOEXEC) == 0 && ::pipe2(hold, O_CLOEXEC) == 0,
          "pipes to the server");
    // fork copies only the calling thread, so a lock held by another thread at this moment would
    // stay locked in the child.
    pid_ = ::fork();
    Check(pid_ >= 0, "forking the server");
    // Each side closes the ends it does not use. If the child kept hold's write end, its own read
    // in Serve would never see end of file; if the parent kept up's, the read loop below would
    // never finish.
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(hold[1]);
      // Returns once the parent closes hold. The _exit after it skips the exit handlers and stdio
      // buffers that the child copied from the parent.
      Serve(scheme, up[1], hold[0]);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    std::string said;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(up[0], buffer, sizeof(buffer))) > 0) said.append(buffer, n);
    ::close(up[0]);
    // Only the first newline separates the parts, as the PEM text has newlines of its own:
    // "url\nA\nB" gives "url" and "A\nB". No newline means the child ended before it sent a whole
    // address.
    size_t line = said.find('\n');
    Check(line != std::string::npos, "the server's address");
    base_url_ = said.substr(0, line);
    certificate_pem_ = said.substr(line + 1);
  }
  // Closing comes first because it is what lets the child finish; waiting first would block
  // forever.
  ~ServerProcess() {
    ::close(hold_);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& BaseUrl() const { return base_url_; }
  const std::string& CertificatePEM() const { return certificate_pem_; }

 private:
  static void Serve(testsupport::Scheme scheme, int up, int hold) {
    // Static, so the handler lambdas can use it without a capture.
    static const std::string chunk(kChunk, 'x');
    testsupport::FakeServer server(scheme);
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          kBodySize, "application/octet-stream",
          [](size_t offset, size_t length, httplib::DataSink& sink) {
            // Sends at most one chunk per call and never runs past the body's end, so full writes
            // take 1024 calls.
            size_t n = std::min({length, kChunk, kBodySize - offset});
            return sink.write(chunk.data(), n);
          });
    });
    server.Start();
    std::string said = server.BaseUrl() + "\n" + server.CertificatePEM();
    for (std::string_view rest = said; !rest.empty();) {
      ssize_t n = ::write(up, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(up);
    char c;
    // Blocks until the parent's end closes, which keeps server in scope and answering until then.
    while (::read(hold, &c, 1) > 0) {
    }
  }

  pid_t pid_ = -1;
  int hold_ = -1;
  std::string base_url_;
  std::string certificate_pem_;
};

// The time from cancel() to Do returning, for a request waiting in back-off
// or in the middle of a stalled body.
milliseconds::rep WorstCancelLatencyMicros(
    const velquist::vshttp::Client& client, testsupport::FakeServer& server,
    const std::string& path, velquist::vshttp::RetryPolicy policy) {
  // Held in microseconds; main divides by 1000.0, so 2,350 prints as 2.35 ms.
  int64_t worst = 0;
  for (int i = 0; i < 20; ++i) {
    auto [ctx, cancel] = base::Context::WithCancel(base::Context());
    // Taken before the canceller starts and the request is sent. Read any later, it might already
    // include this request, and the canceller would wait for another that never comes.
    size_t seen = server.RequestCount();
    Clock::time_point cancelled_at;
    std::thread canceller([&, cancel = cancel] {
      while (server.RequestCount() == seen)
        std::this_thread::sleep_for(milliseconds(1));
      // Gives the client time to get past the request's arrival and into its back-off or the
      // stalled body.
      std::this_thread::sleep_for(milliseconds(30));
      cancelled_at = Clock::now();
      cancel();
    });
    auto result = velquist::vshttp::Do(
        ctx, client, policy, "bench: cancel",
        velquist::vshttp::NewRequest("GET", server.BaseUrl() + path).value(),
        1 << 20);
    auto returned_at = Clock::now();
    // The join also orders the canceller's write of cancelled_at before its use below; returned_at
    // is taken earlier so that the join is not measured.
    canceller.join();
    // A success or a different error would make the measured time meaningless, so either ends the
    // benchmark.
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

// Rates in MiB/s, one entry per round in each vector.
struct SchemeResult {
  std::vector<double> streaming, command;
};

SchemeResult MeasureThroughput(const ServerProcess& server, int rounds,
                               const std::filesystem::path& folder,
                               const char* name) {
  const std::string url = server.BaseUrl() + "/big";
  velquist::vshttp::ClientOptions options;
  options.timeout = std::chrono::minutes(5);
  std::string ca_file;
  if (!server.CertificatePEM().empty()) {
    options.extra_ca_pem = server.CertificatePEM();
    ca_file = (folder / (std::string(name) + "-ca.pem")).string();
    FILE* out = std::fopen(ca_file.c_str(), "w");
    Check(out != nullptr, "writing the certificate");
    std::fputs(server.CertificatePEM().c_str(), out);
    std::fclose(out);
  }
  // One client serves all rounds and can reuse its connections, while every curl run is a new
  // process that connects afresh.
  velquist::vshttp::Client client(options);
  const std::string file = (folder / (std::string(name) + ".body")).string();
  TimeStreaming(client, url, file);  // warm the pool and the page cache
  // The results of this first pair are dropped, so they do not enter the medians.
  TimeCurlCommand(url, file, ca_file);
  SchemeResult result;
  for (int i = 0; i < rounds; ++i) {
    result.streaming.push_back(
        MegabytesPerSecond(TimeStreaming(client, url, file)));
    result.command.push_back(
        MegabytesPerSecond(TimeCurlCommand(url, file, ca_file)));
  }
  if (!ca_file.empty()) std::filesystem::remove(ca_file);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Zero, negative or non-numeric input becomes 1 round, which Median and Best rely on.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::filesystem::path folder =
      (argc > 2 ? std::filesystem::path(argv[2])
                : std::filesystem::temp_directory_path()) /
      ("kestrune-http-bench-" + std::to_string(getpid()));
  // Forked before anything here starts a thread.
  ServerProcess plain(testsupport::Scheme::kHttp);
  // This child also inherits the write end of plain's hold pipe, as O_CLOEXEC acts on exec and not
  // on fork. The plain server therefore sees end of file only after this one has exited. Reverse
  // destruction order provides for that: tls is closed and waited for first. With the two
  // destroyed the other way round, plain's destructor would hang.
  ServerProcess tls(testsupport::Scheme::kHttps);
  std::filesystem::create_directories(folder);
  SchemeResult http = MeasureThroughput(plain, rounds, folder, "http");
  SchemeResult https = MeasureThroughput(tls, rounds, folder, "https");
  std::filesystem::remove_all(folder);
  std::printf(
      "1 GiB from 127.0.0.1 (a server process of its own) into a file, %d "
      "interleaved rounds\n",
      rounds);
  std::printf(" HTTP\n");
  // curl is its own baseline here, so both ratios print as 1.00.
  Report("curl --output", http.command, http.command);
  Report("vshttp Send to a file", http.streaming, http.command);
  std::printf(" HTTPS\n");
  Report("curl --output", https.command, https.command);
  Report("vshttp Send to a file", https.streaming, https.command);

  // Cancellation runs against a fake in this process: it needs the fake's
  // request count.
  testsupport::FakeServer server;
  server.Get("/busy", testsupport::Respond(503, "busy"));
  // Held briefly, so stalled handlers do not pile up in the server's pool.
  server.Get("/stall",
             testsupport::StallingBody(server, "partial", milliseconds(300)));
  server.Start();
  velquist::vshttp::Client client =
      velquist::vshttp::DefaultClient(std::chrono::minutes(5));
  // The 503 comes back at once and the waits are 30 seconds, so a cancel about 30 ms after the
  // request arrives lands within a back-off.
  velquist::vshttp::RetryPolicy long_backoff{3, std::chrono::seconds(30),
                                             std::chrono::seconds(30),
                                             std::chrono::seconds(30)};
  std::printf("worst of 20 cancellations, cancel() to return\n");
  std::printf(
      "  during back-off       %8.2f ms\n",
      WorstCancelLatencyMicros(client, server, "/busy", long_backoff) / 1000.0);
  // The body stalls for 300 ms, so the cancel at about 30 ms arrives while the client is still
  // waiting for the rest.
  std::printf("  during a slow body    %8.2f ms\n",
              WorstCancelLatencyMicros(client, server, "/stall", {}) / 1000.0);
  return 0;
}
