/*
 * Runs HttpDownloader against a local HTTPS file server, where the path of the address picks the
 * behaviour: a plain file, a cut reply, an ignored range, no stated length, a redirect or a
 * stalled body. The fixture's wait function only records the pause it was asked for and returns at
 * once, so tests count repeats without sleeping. Results are read from three places: the returned
 * error, the final and ".partial" files on disk, and the requests the server recorded.
 * NormalizeDownloadUrl is tested without the server.
 */
#include "internal/platform/downloader/http_downloader.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>

#include "internal/platform/downloader/downloader_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::downloader {
namespace {

namespace fs = std::filesystem;
using downloads::Progress;
using downloads::ProgressQueue;
using downloads::Request;

constexpr size_t kSize = 300 * 1024;
constexpr char kSha256Empty[] =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Member order matters: downloader_ takes its client options from server_, and its wait function
// writes to waits_, so both are built before it and destroyed after it.
class HttpDownloaderTest : public ::testing::Test {
 protected:
  HttpDownloaderTest()
      : server_(testkit::Pattern(kSize), /*cut_at=*/100 * 1024),
        downloader_(velquist::vshttp::Client(
                        server_.TrustingOptions(DownloadClientOptions())),
                    [this](const base::Context&, base::Duration d) {
                      waits_.push_back(d);
                      return true;
                    }) {}

  // The "sub" folder is not created here, so a download also has to make missing parent folders.
  Request To(const std::string& path, const std::string& name = "out.bin") {
    Request r;
    r.url = server_.Url(path);
    r.destination_path = (dir_ / ("sub/" + name)).string();
    return r;
  }
  std::string Digest(std::string_view algorithm) {
    const std::string path = (dir_ / "body").string();
    // The temporary stream is flushed and closed at the end of this statement, before ChecksumFile
    // reads the file.
    std::ofstream(path, std::ios::binary) << server_.Body();
    return *ChecksumFile(path, algorithm);
  }
  // Every report offered, in order.
  std::vector<Progress> Drain(ProgressQueue& queue) {
    // On a closed queue Pop still hands out the waiting reports and then returns nothing; on an
    // open one the loop would block after the last report.
    queue.Close();
    std::vector<Progress> out;
    while (auto p = queue.Pop(base::Context())) out.push_back(*p);
    return out;
  }
  std::vector<std::string> Ranges() {
    std::vector<std::string> out;
    for (const auto& r : server_.Server().Requests()) out.push_back(r.Header("Range"));
    return out;
  }

  testsupport::TempDir dir_;
  testkit::FileServer server_;
  std::vector<base::Duration> waits_;
  HttpDownloader downloader_;
  base::Context ctx_;
};

TEST_F(HttpDownloaderTest, ChecksAndMovesTheFileIntoPlace) {
  struct Case {
    std::string algorithm;
    bool upper;
  };
  // The cases share one destination, so from the second on the download must succeed with an
  // earlier copy in place. The upper-case digest shows that digests are compared without regard to
  // case.
  for (const Case& c : std::vector<Case>{{"md5", false}, {" SHA-256 ", true},
                                         {"sha256", false}, {"", false}}) {
    SCOPED_TRACE(c.algorithm);
    Request r = To("/file");
    r.checksum_algorithm = c.algorithm;
    r.expected_checksum = Digest(c.algorithm);
    if (c.upper) {
      for (char& ch : r.expected_checksum) ch = static_cast<char>(std::toupper(ch));
    }
    ProgressQueue queue(100000);
    ASSERT_TRUE(downloader_.Download(ctx_, r, &queue));
    EXPECT_EQ(testsupport::ReadFile(r.destination_path), server_.Body());
    EXPECT_FALSE(fs::exists(r.destination_path + ".partial"));
    auto reports = Drain(queue);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().downloaded_bytes, static_cast<int64_t>(kSize));
    EXPECT_EQ(reports.back().total_bytes, static_cast<int64_t>(kSize));
  }
  EXPECT_EQ(server_.Server().Requests().front().Header("User-Agent"),
            "Kestrune-Launcher");

  Request wrong = To("/file");
  wrong.expected_checksum = std::string(64, '0');
  auto failed = downloader_.Download(ctx_, wrong, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "checksum mismatch: expected " +
                                       wrong.expected_checksum + ", got " +
                                       Digest("sha256"));
  // The rejected bytes stay in the partial file, even though this request does not resume.
  EXPECT_TRUE(fs::exists(wrong.destination_path + ".partial"));

  wrong.checksum_algorithm = "crc32";
  EXPECT_EQ(downloader_.Download(ctx_, wrong, nullptr).error().Text(),
            "unsupported checksum algorithm \"crc32\"");
}

TEST_F(HttpDownloaderTest, ResumesACutDownload) {
  Request r = To("/cut");
  r.resume = true;
  r.expected_checksum = Digest("sha256");
  // The reply is cut after 100 * 1024 = 102400 of 307200 bytes. The call fails but keeps what
  // arrived, so the next request starts at offset 102400 and fetches the other 204800 bytes. The
  // digest covers the whole joined file, not just the second part.
  ASSERT_FALSE(downloader_.Download(ctx_, r, nullptr));
  EXPECT_EQ(fs::file_size(r.destination_path + ".partial"), 100u * 1024);
  ASSERT_TRUE(downloader_.Download(ctx_, r, nullptr));
  EXPECT_EQ(testsupport::ReadFile(r.destination_path), server_.Body());
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"", "bytes=102400-"}));
  for (const auto& request : server_.Server().Requests()) {
    EXPECT_EQ(request.Header("Accept-Encoding"), "identity")
        << "a compressed reply would break the range";
  }
}

TEST_F(HttpDownloaderTest, RangeAnswers) {
  struct Case {
    std::string path;
    std::string error;  // empty: succeeds with the whole body
    bool partial_kept;
  };
  // A complete partial file makes the range start at 307200, one past the last byte 307199, so the
  // server answers 416 and the partial file stays. A reply for another range than the one asked
  // for costs the partial file. An ignored range brings the whole body, which replaces the 153600
  // bytes already there.
  for (const Case& c : std::vector<Case>{
           {"/ignore", "", false},
           {"/file", "download returned HTTP 416", true},
           {"/wrong-range", "download returned an unexpected range", false},
       }) {
    SCOPED_TRACE(c.path);
    Request r = To(c.path, c.path.substr(1));
    r.resume = true;
    fs::create_directories(fs::path(r.destination_path).parent_path());
    // A complete partial file for /file, a half one otherwise.
    const size_t have = c.path == "/file" ? kSize : kSize / 2;
    std::ofstream(r.destination_path + ".partial", std::ios::binary)
        << server_.Body().substr(0, have);
    ProgressQueue queue(100000);
    auto result = downloader_.Download(ctx_, r, &queue);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().Text();
      EXPECT_EQ(testsupport::ReadFile(r.destination_path), server_.Body());
      auto reports = Drain(queue);
      ASSERT_FALSE(reports.empty());
      // Started over: the first report counts from 0.
      EXPECT_LT(reports.front().downloaded_bytes, static_cast<int64_t>(have));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().Text(), c.error);
      EXPECT_EQ(fs::exists(r.destination_path + ".partial"), c.partial_kept);
    }
  }
}

TEST_F(HttpDownloaderTest, SizeLimits) {
  Request exact = To("/file", "exact");
  exact.max_bytes = kSize;
  ASSERT_TRUE(downloader_.Download(ctx_, exact, nullptr));

  // One byte decides: a limit of 307200 lets the body of 307200 bytes through, 307199 does not.
  Request stated = To("/file", "stated");
  stated.max_bytes = kSize - 1;
  auto refused = downloader_.Download(ctx_, stated, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "download exceeds the maximum allowed size");
  EXPECT_FALSE(fs::exists(stated.destination_path + ".partial"));

  // Without a stated length the excess shows only while received bytes are counted, yet the
  // partial file must be gone here too.
  Request unstated = To("/no-length", "unstated");
  unstated.max_bytes = kSize - 1;
  refused = downloader_.Download(ctx_, unstated, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "download exceeds the maximum allowed size");
  EXPECT_FALSE(fs::exists(unstated.destination_path + ".partial"));

  Request unknown = To("/no-length", "unknown");
  ProgressQueue queue(100000);
  ASSERT_TRUE(downloader_.Download(ctx_, unknown, &queue));
  for (const Progress& p : Drain(queue)) EXPECT_EQ(p.total_bytes, -1);

  Request empty = To("/empty", "empty");
  ASSERT_TRUE(downloader_.Download(ctx_, empty, nullptr));
  EXPECT_EQ(fs::file_size(empty.destination_path), 0u);
  empty.expected_checksum = kSha256Empty;
  ASSERT_TRUE(downloader_.Download(ctx_, empty, nullptr));
}

TEST_F(HttpDownloaderTest, RefusesWhatIsNotHttps) {
  struct Case {
    std::string url;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"HTTPS://example.test/a", "only HTTPS downloads are allowed"},
           {"http://example.test/a", "only HTTPS downloads are allowed"},
           {"https://exa mple.test/a", ""},
       }) {
    Request r = To("/file");
    r.url = c.url;
    auto result = downloader_.Download(ctx_, r, nullptr);
    ASSERT_FALSE(result) << c.url;
    if (!c.error.empty()) {
      EXPECT_EQ(result.error().Text(), c.error);
    } else {
      EXPECT_TRUE(result.error().Text().starts_with("invalid download URL: "))
          << result.error().Text();
    }
  }
  EXPECT_EQ(downloader_.ContentLength(ctx_, "http://example.test/a").error().Text(),
            "only HTTPS URLs are allowed");

  Request to_http = To("/to-http");
  auto refused = downloader_.Download(ctx_, to_http, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(to_http.destination_path));
  Request to_file = To("/to-file");
  auto followed = downloader_.Download(ctx_, to_file, nullptr);
  EXPECT_TRUE(followed) << followed.error().Text();
  // Refusals are final: neither a bad address nor a refused redirect led to a repeat.
  EXPECT_TRUE(waits_.empty());
}

TEST_F(HttpDownloaderTest, RepeatsOnlyRequestsThatGotNoReply) {
  // A port nobody listens on: bound, never listening.
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
  // The socket stays open until Download has returned, so no other process can take the port
  // meanwhile.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  Request r = To("/file");
  r.url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/file";
  ASSERT_FALSE(downloader_.Download(ctx_, r, nullptr));
  ::close(sock);
  // Two waits of one second mean three attempts: the first and two repeats.
  EXPECT_EQ(waits_, (std::vector<base::Duration>(2, std::chrono::seconds(1))));

  waits_.clear();
  // Here a reply had begun before the cut, so the call fails without a repeat; fetching the rest
  // takes a later call that resumes.
  ASSERT_FALSE(downloader_.Download(ctx_, To("/cut", "cut"), nullptr));
  EXPECT_TRUE(waits_.empty());
}

TEST_F(HttpDownloaderTest, CancellationIsTheContextsOwnError) {
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  Request r = To("/held/a");
  r.resume = true;
  ProgressQueue queue(1000);
  // The first report proves that the body is arriving, so the cancel hits a running transfer. The
  // thread reads the local queue and must be joined before the test ends.
  std::thread canceller([&, cancel = cancel] {
    queue.Pop(base::Context());
    cancel();
  });
  auto result = downloader_.Download(ctx, r, &queue);
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().SameAs(base::kCanceled)) << result.error().Text();
  EXPECT_TRUE(fs::exists(r.destination_path + ".partial"));
}

TEST_F(HttpDownloaderTest, ContentLength) {
  EXPECT_EQ(downloader_.ContentLength(ctx_, server_.Url("/file")),
            static_cast<int64_t>(kSize));
  EXPECT_EQ(downloader_.ContentLength(ctx_, server_.Url("/missing")).error().Text(),
            "HEAD returned HTTP 404");
}

TEST(NormalizeDownloadUrlTest, SortsTheQuery) {
  // Only keys are sorted: a=2 stays before a=1 because equal keys keep their order. The blank
  // written as a plus in x+y is written back as a plus.
  EXPECT_EQ(NormalizeDownloadUrl("https://h.test/a/b.zip?z=1&a=2&m=x+y&a=1"),
            "https://h.test/a/b.zip?a=2&a=1&m=x+y&z=1");
  EXPECT_EQ(NormalizeDownloadUrl("https://h.test/f"), "https://h.test/f");
}

}  // namespace
}  // namespace kestrune::platform::downloader
