/*
 * Runs Catalog against a fake HTTP server and a clock the tests can set, then tests the reading
 * helpers in detail on their own. In the server tests Serve puts the replies behind the catalog's
 * path and Make builds a catalog that points at that server, so Serve has to come first. The
 * replies, the clock and the number of requests together show whether List fetched, retried or
 * answered from its cache. The later tests are tables whose rows pair one input of ParseRelease,
 * ParseFileSize or CompareVersions with the expected result.
 */
#include "velquist/versions/catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "testing/fake_server.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace velquist::versions {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::ElementsAre;
using testsupport::FakeServer;
using testsupport::Respond;

// Has no port, so an address on this host that names one is refused, even ":443".
constexpr const char* kHost = "cdn.example.test";

// Shaped like the real catalog: versions, then one file per platform key,
// each with a display size, an MD5 and mirror addresses.
std::string FixtureCatalog() {
  // Of the eleven versions a linux catalog keeps the first four. The other seven have one defect
  // each: 1.7.0 uses plain http, 1.6.0 a foreign host, 1.5.0 the host in capitals, 1.4.0 a file
  // name that differs from its address, 1.3.0 a path in the file name, 1.2.0 a checksum one digit
  // short, and 1.1.0 has no linux entry. A changed entry here shifts the lists and sizes that
  // several tests expect.
  return R"({
  "1.9.0": {
    "linux": {"filename": "vs_client_linux-x64_1.9.0.tar.gz", "filesize": "1.2 GB",
              "md5": "0123456789ABCDEF0123456789abcdef",
              "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.9.0.tar.gz",
                       "local": "https://mirror.example.test/files/stable/vs_client_linux-x64_1.9.0.tar.gz"},
              "latest": 0},
    "windows": {"filename": "vs_install_win-x64_1.9.0.exe", "filesize": "12 MB",
                "md5": "00000000000000000000000000000001",
                "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_install_win-x64_1.9.0.exe"}}
  },
  "1.10.0": {
    "linux": {"FileName": "vs_client_linux-x64_1.10.0.tar.gz", "filesize": "700 kb",
              "md5": "11111111111111111111111111111111",
              "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.10.0.tar.gz"},
              "latest": 1, "extra": {"ignored": true}},
    "linuxserver": {"filename": "vs_server_linux-x64_1.10.0.tar.gz", "filesize": "40 MB",
                    "md5": "22222222222222222222222222222222",
                    "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_server_linux-x64_1.10.0.tar.gz"}}
  },
  " 1.10.0-rc.1 ": {
    "linux": {"filename": "vs_client_linux-x64_1.10.0-rc.1.tar.gz", "filesize": "100 bytes",
              "md5": "33333333333333333333333333333333",
              "urls": {"cdn": "https://cdn.example.test/gamefiles/unstable/vs_client_linux-x64_1.10.0-rc.1.tar.gz"},
              "latest": 2}
  },
  "1.8.0": {
    "linux": {"filename": "vs_client_linux-x64_1.8.0.tar.gz", "filesize": "3 TB",
              "md5": "44444444444444444444444444444444",
              "urls": {"cdn": "https://cdn.example.test/files/vs_client_linux-x64_1.8.0.tar.gz"}}
  },
  "1.7.0": {"linux": {"filename": "vs.tar.gz", "md5": "55555555555555555555555555555555",
                      "urls": {"cdn": "http://cdn.example.test/gamefiles/stable/vs.tar.gz"}}},
  "1.6.0": {"linux": {"filename": "vs.tar.gz", "md5": "55555555555555555555555555555555",
                      "urls": {"cdn": "https://evil.example.test/gamefiles/stable/vs.tar.gz"}}},
  "1.5.0": {"linux": {"filename": "vs.tar.gz", "md5": "55555555555555555555555555555555",
                      "urls": {"cdn": "https://CDN.EXAMPLE.TEST/gamefiles/stable/vs.tar.gz"}}},
  "1.4.0": {"linux": {"filename": "vs.tar.gz", "md5": "55555555555555555555555555555555",
                      "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/other.tar.gz"}}},
  "1.3.0": {"linux": {"filename": "../vs.tar.gz", "md5": "55555555555555555555555555555555",
                      "urls": {"cdn": "https://cdn.example.test/gamefiles/../vs.tar.gz"}}},
  "1.2.0": {"linux": {"filename": "vs.tar.gz", "md5": "5555555555555555555555555555555",
                      "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs.tar.gz"}}},
  "1.1.0": {"mac": {"filename": "vs.dmg", "md5": "55555555555555555555555555555555",
                    "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs.dmg"}}}
})";
}

// Stands still until a test adds to it, so the cache's age can be set exactly and no test has to
// sleep for minutes.
struct FakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

// Owns the server and the clock for one test. The catalogs hold a callback into this object, so
// they must not outlive it; the tests keep them in local variables, which go first.
class CatalogTest : public ::testing::Test {
 protected:
  // Registers the route before the server starts. The path has to equal what Catalog adds to its
  // base address, or the requests miss the handler.
  void Serve(testsupport::Handler handler) {
    server_.Get("/stable-unstable.json", std::move(handler));
    server_.Start();
  }

  // Each call gives a new catalog with an empty cache of its own, so two catalogs in one test send
  // separate requests.
  std::unique_ptr<Catalog> Make(std::string platform = "linux",
                                std::string arch = "amd64") {
    CatalogOptions options;
    options.download_host = kHost;
    options.platform = std::move(platform);
    options.architecture = std::move(arch);
    // Reads the clock through the fixture at every call, so a later change to clock_.now reaches a
    // catalog that already exists.
    options.now = [this] { return clock_.now; };
    auto catalog = std::make_unique<Catalog>(
        vshttp::Options{.base_url = server_.BaseUrl()}, std::move(options));
    // Allows three sends, which the 503 row of the failure test counts on. The waits of one and
    // two milliseconds keep the retries quick.
    catalog->SetRetryPolicy({3, std::chrono::milliseconds(1),
                             std::chrono::milliseconds(2),
                             std::chrono::milliseconds(2)});
    return catalog;
  }

  FakeServer server_;
  FakeClock clock_;
};

// Keeps the order of the list, so a comparison with ElementsAre checks the sorting as well as the
// selection.
std::vector<std::string> Ids(const std::vector<Release>& releases) {
  std::vector<std::string> ids;
  for (const Release& r : releases) ids.push_back(r.id);
  return ids;
}

TEST_F(CatalogTest, ListsCheckedReleasesOfThePlatformNewestFirst) {
  Serve(Respond(200, FixtureCatalog()));
  auto catalog = Make();
  auto releases = catalog->List(base::Context());
  ASSERT_TRUE(releases) << releases.error().Text();
  // The document lists 1.9.0 first, so this order comes from sorting: 10 is above 9 by value, and
  // the release candidate falls just below its final version. Its key has blanks around it in the
  // document, which are gone from the id.
  EXPECT_THAT(Ids(*releases),
              ElementsAre("1.10.0", "1.10.0-rc.1", "1.9.0", "1.8.0"));

  const Release& newest = (*releases)[0];
  EXPECT_EQ(newest.name, "1.10.0");
  EXPECT_EQ(newest.channel, "stable");
  EXPECT_EQ(newest.platform, "linux");
  EXPECT_EQ(newest.architecture, "amd64");
  EXPECT_EQ(newest.filename, "vs_client_linux-x64_1.10.0.tar.gz")
      << "member names match without letter case";
  // The size text is "700 kb": the unit is read without regard to letter case and counts 1000
  // bytes, not 1024.
  EXPECT_EQ(newest.download_size, 700'000);
  EXPECT_TRUE(newest.latest);
  EXPECT_EQ(newest.checksum_algorithm, "md5");

  const Release& rc = (*releases)[1];
  EXPECT_EQ(rc.channel, "unstable");
  EXPECT_EQ(rc.download_size, 0) << "unit BYTES is unknown";
  EXPECT_FALSE(rc.latest) << "latest 2";

  // The document gives this checksum partly in capitals; the release holds it in lower case, so it
  // can be compared as plain text.
  const Release& old = (*releases)[2];
  EXPECT_EQ(old.checksum, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(old.download_size, 1'200'000'000);
  EXPECT_EQ(old.download_url,
            "https://cdn.example.test/gamefiles/stable/"
            "vs_client_linux-x64_1.9.0.tar.gz");
  EXPECT_FALSE(old.latest) << "latest 0";
  // The address of 1.8.0 has neither a "stable" nor an "unstable" folder. That costs the entry its
  // channel but not its place in the list, and the unreadable size does not remove it either.
  EXPECT_EQ((*releases)[3].channel, "unknown");
  EXPECT_EQ((*releases)[3].download_size, 0) << "3 TB";

  auto request = server_.Requests().at(0);
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("User-Agent"), "velquist");

  // Only 1.9.0 has a "windows" entry; 1.10.0 offers "linux" and "linuxserver", so it drops out of
  // this list.
  auto windows = Make("windows", "amd64")->List(base::Context());
  ASSERT_TRUE(windows);
  EXPECT_THAT(Ids(*windows), ElementsAre("1.9.0"));
  EXPECT_EQ((*windows)[0].download_size, 12'000'000);
}

TEST_F(CatalogTest, CachesForFiveMinutesAndNeverServesAStaleList) {
  // The four replies are used up in order, one per request, so an unexpected fetch or retry would
  // shift all later expectations. The third reply is a valid document whose one version has no
  // files.
  Serve(testsupport::Sequence(
      {Respond(200, FixtureCatalog()), Respond(500, "down"),
       Respond(200, R"({"2.0.0": {}})"), Respond(200, FixtureCatalog())}));
  auto catalog = Make();
  ASSERT_TRUE(catalog->List(base::Context()));
  // Four minutes is below the lifetime of five, so the count of requests stays at one.
  clock_.now += minutes(4);
  auto cached = catalog->List(base::Context());
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 4u);
  EXPECT_EQ(server_.RequestCount(), 1u);
  cached->clear();  // the caller's own copy
  EXPECT_EQ(catalog->List(base::Context())->size(), 4u);

  // The age is now exactly five minutes, and the cache counts as fresh only below that, so this
  // call has to fetch.
  clock_.now += minutes(1);
  auto failed = catalog->List(base::Context());
  ASSERT_FALSE(failed) << "a stale list is not served";
  EXPECT_TRUE(base::Is(failed.error(), kErrVersionCatalogUnavailable));
  // The count goes from one to two: the 500 is sent once and not repeated, unlike the 503 in the
  // failure test.
  EXPECT_EQ(server_.RequestCount(), 2u);

  // The clock has not moved since the failure. The call fetches again and succeeds with no
  // releases, because an empty list is a valid answer and not an error.
  auto empty = catalog->List(base::Context());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Still the same instant, yet a fourth request goes out, since the empty result just before does
  // not count as a cached list.
  auto refetched = catalog->List(base::Context());
  ASSERT_TRUE(refetched);
  EXPECT_EQ(refetched->size(), 4u) << "an empty cache is never served";
  EXPECT_EQ(server_.RequestCount(), 4u);
}

TEST_F(CatalogTest, ConcurrentCallersShareOneFetch) {
  constexpr int kCallers = 4;
  // The catalog is held until every caller is on its way in.
  std::latch calling{kCallers};
  // The handler waits for the latch, so the first fetch cannot finish before all four threads have
  // announced their call. Without the wait the first caller could fill the cache before the others
  // start, and the test would show caching instead of sharing.
  Serve([&](const httplib::Request& req, httplib::Response& res) {
    calling.wait();
    Respond(200, FixtureCatalog())(req, res);
  });
  auto catalog = Make();
  std::atomic<int> served{0};
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&] {
        // Comes before List, not after it: the reply waits for all the counts, so counting after
        // the call would block every thread for good.
        calling.count_down();
        if (auto r = catalog->List(base::Context()); r && r->size() == 4)
          ++served;
      });
    }
  }
  EXPECT_EQ(served.load(), 4);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// A combination the catalog does not serve gives a successful empty list. The fixture does have a
// "windows" entry, but not for arm64, and "Linux" shows that the platform's letter case matters.
TEST_F(CatalogTest, OtherArchitecturesFetchButListNothing) {
  Serve(Respond(200, FixtureCatalog()));
  for (auto [platform, arch] :
       {std::pair{"windows", "arm64"}, std::pair{"Linux", "amd64"},
        std::pair{"darwin", "amd64"}}) {
    auto releases = Make(platform, arch)->List(base::Context());
    ASSERT_TRUE(releases) << platform << "/" << arch;
    EXPECT_TRUE(releases->empty());
  }
  // Three catalogs, one request each: the document is fetched even when nothing in it can match.
  EXPECT_EQ(server_.RequestCount(), 3u);
}

TEST_F(CatalogTest, BooleanLatestFlagsReadLikeOneAndZero) {
  // Both entries also lack a file size, which does not keep them out of the list.
  Serve(Respond(200, R"({
  "1.21.0": {"linux": {"filename": "vs_client_linux-x64_1.21.0.tar.gz",
                       "md5": "66666666666666666666666666666666", "latest": true,
                       "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.21.0.tar.gz"}}},
  "1.20.0": {"linux": {"filename": "vs_client_linux-x64_1.20.0.tar.gz",
                       "md5": "77777777777777777777777777777777", "latest": false,
                       "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.20.0.tar.gz"}}}
})"));
  auto releases = Make()->List(base::Context());
  ASSERT_TRUE(releases) << releases.error().Text();
  ASSERT_THAT(Ids(*releases), ElementsAre("1.21.0", "1.20.0"));
  EXPECT_TRUE((*releases)[0].latest);
  EXPECT_FALSE((*releases)[1].latest);
}

TEST_F(CatalogTest, FailuresCarryTheirSentinel) {
  struct Case {
    testsupport::Handler reply;
    base::Error sentinel;
    std::string_view kind;
    // Requests one List call makes before it gives up, and so also the number of copies of the
    // reply queued below.
    size_t sends;
  };
  // One byte over the limit: 8388608 + 1. Blanks alone are not valid JSON either, so the expected
  // kind shows that the size is what gets reported.
  std::string too_large(Catalog::kReplyLimit + 1, ' ');
  // A member of the wrong type fails the whole document, even in the "windows" entry that this
  // linux catalog would not list. This differs from a well-formed entry with bad values, which is
  // merely left out.
  std::vector<Case> cases = {
      {Respond(200, too_large), kErrInvalidVersionCatalogResponse,
       vshttp::kKindResponseTooLarge, 1},
      {Respond(200, R"({"1.0": {"linux": {"filesize": 12}}})"),
       kErrInvalidVersionCatalogResponse, vshttp::kKindInvalidResponse, 1},
      {Respond(200, R"({"1.0": {"windows": {"latest": "1"}}})"),
       kErrInvalidVersionCatalogResponse, vshttp::kKindInvalidResponse, 1},
      {Respond(200, R"({"1.0": []})"), kErrInvalidVersionCatalogResponse,
       vshttp::kKindInvalidResponse, 1},
      {Respond(200, R"({"1.0": {"linux": {"urls": []}}})"),
       kErrInvalidVersionCatalogResponse, vshttp::kKindInvalidResponse, 1},
      {Respond(200, "{"), kErrInvalidVersionCatalogResponse,
       vshttp::kKindInvalidJson, 1},
      {Respond(503, "busy"), kErrVersionCatalogUnavailable,
       vshttp::kKindServerError, 3},
      {Respond(404, "gone"), kErrVersionCatalogUnavailable,
       vshttp::kKindNotFound, 1},
  };
  std::vector<testsupport::Handler> replies;
  // Queues each reply as often as its row is sent, ten in all, so the sequence stays in step with
  // the rows. A wrong number of sends would hand the next row a reply meant for another.
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.sends; ++i) replies.push_back(c.reply);
  }
  Serve(testsupport::Sequence(std::move(replies)));
  // One catalog can serve all the rows because a failed List leaves nothing in the cache, so every
  // row fetches anew.
  auto catalog = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The server counts over the whole test, so the row's own requests are the difference from
    // this value.
    size_t before = server_.RequestCount();
    auto result = catalog->List(base::Context());
    ASSERT_FALSE(result);
    EXPECT_TRUE(base::Is(result.error(), c.sentinel)) << result.error().Text();
    // The catalog's sentinel and the ApiError are both found in the same error: the first by
    // identity, the second by type.
    const auto* api = base::As<vshttp::ApiError>(result.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->kind, c.kind);
    EXPECT_EQ(api->operation, "versions: list catalog");
    EXPECT_EQ(server_.RequestCount() - before, c.sends);
    if (c.kind == vshttp::kKindServerError) {
      // The flag describes the kind of failure, so it stays set after the last retry has been
      // used.
      EXPECT_TRUE(api->retryable);
    }
  }
}

// The constructor accepts the address and the failure appears at List. No body was received, so
// the kind belongs to the "unavailable" sentinel and not to the "invalid" one.
TEST(CatalogConfigTest, MalformedAddressIsAValidationFailure) {
  Catalog catalog({.base_url = "::not a url"});
  auto result = catalog.List(base::Context());
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), kErrVersionCatalogUnavailable));
  const auto* api = base::As<vshttp::ApiError>(result.error());
  EXPECT_EQ(api->kind, vshttp::kKindValidation);
  EXPECT_EQ(api->endpoint, "::not a url/stable-unstable.json");

  // Only the configured addresses are looked at here; no request goes out.
  Catalog built_in;
  EXPECT_EQ(built_in.Endpoint(), DefaultBaseUrl() + "/stable-unstable.json");
  EXPECT_FALSE(DefaultDownloadHost().empty());
}

TEST(ParseReleaseTest, ADownloadHostWithAPortTakesOnlyThatPort) {
  const std::string md5(32, 'a');
  struct Case {
    std::string download_host;
    std::string url;
    bool trusted;
  };
  // The port must match in both directions: a host given with a port refuses an address without
  // one or with another, and a host given without a port refuses any address that names one.
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1:8443", "https://127.0.0.1:8443/stable/a.zip", true},
           {"127.0.0.1:8443", "https://127.0.0.1/stable/a.zip", false},
           {"127.0.0.1:8443", "https://127.0.0.1:9/stable/a.zip", false},
           {"127.0.0.1:8443", "https://127.0.0.2:8443/stable/a.zip", false},
           {"localhost", "https://localhost/a.zip", true},
           {"localhost", "https://localhost:8443/a.zip", false},
       }) {
    SCOPED_TRACE(c.download_host + " " + c.url);
    auto release = detail::ParseRelease(
        "1.0", "linux", "amd64",
        detail::FileEntry{"a.zip", "1 MB", md5, c.url, 0}, c.download_host);
    EXPECT_EQ(static_cast<bool>(release), c.trusted)
        << (release ? "" : release.error().Text());
  }
}

TEST(ParseReleaseTest, RefusesUnsafeEntries) {
  // Takes the address before the checksum, while FileEntry stores the checksum first; the body
  // puts them back in the order of its members.
  auto file = [](std::string name, std::string url, std::string md5) {
    return detail::FileEntry{std::move(name), "1 MB", std::move(md5),
                             std::move(url), 0};
  };
  const std::string md5(32, 'a');
  const std::string ok = "https://cdn.example.test/gamefiles/stable/";
  struct Case {
    std::string version;
    detail::FileEntry entry;
    std::string_view want;
  };
  // An empty `want` marks an entry that must be accepted. The name is compared with the decoded
  // end of the address, so "a b.zip" matches "a%20b.zip". The host has to match as a whole, so a
  // longer name that merely begins with it is refused.
  std::vector<Case> cases = {
      {" ", file("a.zip", ok + "a.zip", md5), "missing release identity"},
      {"1.0", file("  ", ok + "a.zip", md5), "missing release identity"},
      {"1.0", file(".", ok + ".", md5), "unsafe release filename"},
      {"1.0", file("..", ok + "..", md5), "unsafe release filename"},
      {"1.0", file("a/b.zip", ok + "a/b.zip", md5), "unsafe release filename"},
      {"1.0", file("a\\b.zip", ok + "a%5Cb.zip", md5),
       "unsafe release filename"},
      {"1.0", file("a.zip", "ftp://cdn.example.test/a.zip", md5),
       "untrusted release URL"},
      {"1.0", file("a.zip", "https://cdn.example.test:443/a.zip", md5),
       "untrusted release URL"},
      {"1.0", file("a.zip", "https://cdn.example.test.evil/a.zip", md5),
       "untrusted release URL"},
      {"1.0", file("a.zip", "not a url", md5), "untrusted release URL"},
      {"1.0", file("a.zip", ok + "b.zip", md5),
       "release filename does not match URL"},
      {"1.0", file("a b.zip", ok + "a%20b.zip", md5), ""},
      {"1.0", file("a.zip", ok + "a.zip", std::string(31, 'a')),
       "invalid MD5 checksum"},
      {"1.0", file("a.zip", ok + "a.zip", std::string(31, 'a') + "g"),
       "invalid MD5 checksum"},
      {"1.0", file("a.zip", ok + "a.zip", " " + std::string(32, 'A') + " "),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.filename + " " + c.entry.cdn);
    auto release =
        detail::ParseRelease(c.version, "linux", "amd64", c.entry, kHost);
    if (c.want.empty()) {
      ASSERT_TRUE(release) << release.error().Text();
      EXPECT_EQ(release->checksum.size(), 32u);
      // Blanks around the checksum are removed and capitals lowered before it is stored, so the
      // padded row still yields 32 characters.
      EXPECT_EQ(release->checksum,
                base::ToLowerAscii(base::TrimSpace(c.entry.md5)));
    } else {
      ASSERT_FALSE(release);
      EXPECT_EQ(release.error().Text(), c.want);
    }
  }
}

TEST(ParseFileSizeTest, DecimalUnits) {
  struct Case {
    std::string_view text;
    int64_t want;
  };
  // A number and a known unit are both needed: "12" has no unit and "bytes" is not one, so both
  // give 0. "1e30 GB" would be far above the largest int64_t and gives 0 instead of a wrapped
  // value.
  for (Case c :
       {Case{"1.2 GB", 1'200'000'000}, Case{"12 MB", 12'000'000},
        Case{"1.5 GB", 1'500'000'000}, Case{"700 kb", 700'000},
        Case{" 5\tB ", 5}, Case{"100 bytes", 0}, Case{"3 TB", 0}, Case{"12", 0},
        Case{"1 2 MB", 0}, Case{"-1 MB", 0}, Case{"x MB", 0}, Case{"inf GB", 0},
        Case{"nan GB", 0}, Case{"1e30 GB", 0}, Case{"", 0}}) {
    EXPECT_EQ(detail::ParseFileSize(c.text), c.want) << c.text;
  }
}

TEST(CompareVersionsTest, OrdersGameVersions) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  // A leading "v" and letter case do not count. In "1.21.0-pre.1" against "1.21.0-rc.1" the
  // numbers tie and "pre" sorts before "rc". An extra number raises a version, as in 1.0.1 over
  // 1.0, while an extra text lowers it, as in 1.0a under 1.0.
  for (Case c :
       {Case{"1.20", "1.20.0", 0}, Case{"v1.21.0", "1.21.0", 0},
        Case{"1.21.0", "1.20.9", 1}, Case{"1.21.0-rc.2", "1.21.0", -1},
        Case{"1.21.0-rc.2", "1.21.0-rc.1", 1},
        Case{"1.21.0-pre.1", "1.21.0-rc.1", -1}, Case{"1.10.0", "1.9.0", 1},
        Case{"1.21.0-RC.1", "1.21.0-rc.1", 0}, Case{"1.0.1", "1.0", 1},
        Case{"1.0a", "1.0", -1}, Case{"2", "1.99.99", 1}}) {
    EXPECT_EQ(detail::CompareVersions(c.a, c.b), c.want)
        << c.a << " vs " << c.b;
    // The swapped pair must give the opposite sign; a comparison without this symmetry could not
    // be used for sorting.
    EXPECT_EQ(detail::CompareVersions(c.b, c.a), -c.want)
        << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace velquist::versions
