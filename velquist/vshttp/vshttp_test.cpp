#include "velquist/vshttp/vshttp.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "testing/fake_server.hpp"

namespace velquist::vshttp {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testsupport::FakeServer;
using testsupport::Respond;
using testsupport::Scheme;
using testsupport::Sequence;

constexpr int64_t kLimit = 1 << 20;
constexpr std::string_view kOp = "test: fetch";

Client TestClient(const FakeServer* trusted = nullptr) {
  ClientOptions options;
  options.timeout = seconds(20);
  if (trusted != nullptr) options.extra_ca_pem = trusted->CertificatePEM();
  return Client(options);
}

Request Get(const std::string& url) { return NewRequest("GET", url).value(); }

const ApiError& ApiOf(const base::Error& err) {
  const ApiError* api = base::As<ApiError>(err);
  EXPECT_NE(api, nullptr) << err.Text();
  static const ApiError kNone;
  return api != nullptr ? *api : kNone;
}

template <typename T>
const ApiError& ApiOf(const base::Result<T>& result) {
  EXPECT_FALSE(result.has_value());
  static const ApiError kNone;
  return result.has_value() ? kNone : ApiOf(result.error());
}

base::Status ReadNothing(const base::json::Json&) { return base::Ok(); }

// The gap between two requests as the server saw them.
milliseconds Gap(const testsupport::RecordedRequest& a,
                 const testsupport::RecordedRequest& b) {
  return std::chrono::duration_cast<milliseconds>(b.received_at -
                                                  a.received_at);
}

TEST(DoTest, GetIsResentAfterTwo503sWithJitteredBackoff) {
  FakeServer server;
  server.Get("/v", Sequence({Respond(503, "busy"), Respond(503, "busy"),
                             Respond(200, R"({"ok":true})")}));
  server.Start();

  auto response = Do(base::Context(), TestClient(), kStandardRetry, kOp,
                     Get(server.BaseUrl() + "/v"), kLimit);
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->reply.status_code, 200);
  EXPECT_EQ(response->body, R"({"ok":true})");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Waits of [225, 375) ms and [450, 750) ms; the upper bounds leave room for
  // a loaded machine, the lower bounds are exact.
  EXPECT_GE(Gap(requests[0], requests[1]), milliseconds(225));
  EXPECT_LT(Gap(requests[0], requests[1]), milliseconds(375 + 1000));
  EXPECT_GE(Gap(requests[1], requests[2]), milliseconds(450));
  EXPECT_LT(Gap(requests[1], requests[2]), milliseconds(750 + 1000));
}

TEST(DoTest, RequestsWithABodyOrAnotherMethodAreSentOnce) {
  FakeServer server;
  server.Post("/form", Respond(503, "busy"));
  server.Native().Delete("/item",
                         [](const httplib::Request&, httplib::Response& res) {
                           res.status = 503;
                         });
  server.Start();

  auto post =
      Do(base::Context(), TestClient(), kStandardRetry, kOp,
         NewRequest("POST", server.BaseUrl() + "/form", "a=1").value(), kLimit);
  ASSERT_TRUE(post) << post.error().Text();
  EXPECT_EQ(post->reply.status_code, 503) << "the reply is returned as it is";
  EXPECT_EQ(post->body, "busy");
  EXPECT_EQ(server.RequestCount(), 1u);

  auto del =
      Do(base::Context(), TestClient(), kStandardRetry, kOp,
         NewRequest("DELETE", server.BaseUrl() + "/item").value(), kLimit);
  ASSERT_TRUE(del) << del.error().Text();
  EXPECT_EQ(del->reply.status_code, 503);
}

TEST(DoTest, RateLimitWaitsAtMostMaxWaitAndReportsRateLimit) {
  FakeServer server;
  server.Get(
      "/v", Respond(429, "slow down", "text/plain", {{"Retry-After", "3600"}}));
  server.Start();
  RetryPolicy policy{3, milliseconds(300), seconds(2), milliseconds(200)};

  auto started = std::chrono::steady_clock::now();
  base::Status status =
      FetchJson(base::Context(), TestClient(), policy, kOp,
                Get(server.BaseUrl() + "/v?key=secret"), kLimit, ReadNothing);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(status);
  const ApiError& api = ApiOf(status.error());
  EXPECT_EQ(api.kind, kKindRateLimit);
  EXPECT_TRUE(api.retryable);
  EXPECT_EQ(api.retry_after, seconds(3600));
  EXPECT_EQ(api.status_code, 429);
  EXPECT_EQ(api.content_type, "text/plain");
  EXPECT_EQ(api.endpoint, server.BaseUrl() + "/v");
  EXPECT_TRUE(base::Is(status.error(), kErrRateLimited));
  EXPECT_EQ(server.RequestCount(), 3u);
  auto requests = server.Requests();
  EXPECT_GE(Gap(requests[0], requests[1]), milliseconds(200));
  EXPECT_LT(elapsed, seconds(60)) << "the hour asked for is cut to MaxWait";
}

TEST(DoTest, StatusErrorsAreResentOnlyWhenRetryable) {
  struct Case {
    int status;
    size_t sends;
    std::string_view kind;
    bool retryable;
  };
  for (Case c :
       {Case{500, 1, kKindServerError, false},
        Case{502, 3, kKindServerError, true},
        Case{504, 3, kKindServerError, true}, Case{408, 1, kKindTimeout, true},
        Case{404, 1, kKindNotFound, false}}) {
    FakeServer server;
    server.Get("/v", Respond(c.status, "{}"));
    server.Start();
    RetryPolicy fast{3, milliseconds(1), milliseconds(2), milliseconds(2)};
    base::Status status =
        FetchJson(base::Context(), TestClient(), fast, kOp,
                  Get(server.BaseUrl() + "/v"), kLimit, ReadNothing);
    SCOPED_TRACE(c.status);
    const ApiError& api = ApiOf(status.error());
    EXPECT_EQ(server.RequestCount(), c.sends);
    EXPECT_EQ(api.kind, c.kind);
    EXPECT_EQ(api.retryable, c.retryable);
  }
}

TEST(DoTest, BodyLimitIsExactAndBoundsAnEndlessBody) {
  constexpr int64_t kSmall = 1000;
  FakeServer server;
  server.Get("/exact", Respond(200, std::string(kSmall, 'a')));
  server.Get("/over", Respond(200, std::string(kSmall + 1, 'a')));
  server.Get("/busy-and-big", Respond(503, std::string(kSmall + 1, 'a')));
  server.Get("/endless", testsupport::EndlessBody(server));
  server.Start();
  Client client = TestClient();
  auto get = [&](const char* path, int64_t limit) {
    return Do(base::Context(), client, kStandardRetry, kOp,
              Get(server.BaseUrl() + path), limit);
  };

  auto exact = get("/exact", kSmall);
  ASSERT_TRUE(exact) << exact.error().Text();
  EXPECT_EQ(exact->body.size(), static_cast<size_t>(kSmall));

  auto over = get("/over", kSmall);
  const ApiError& api = ApiOf(over);
  EXPECT_EQ(api.kind, kKindResponseTooLarge);
  EXPECT_FALSE(api.retryable);
  EXPECT_EQ(api.body_size, kSmall + 1);
  EXPECT_EQ(api.limit, kSmall);
  EXPECT_THAT(over.error().Text(),
              EndsWith("response exceeds limit of 1000 bytes (read 1001)"));
  EXPECT_TRUE(base::Is(over.error(), kErrResponseTooLarge));

  size_t before = server.RequestCount();
  EXPECT_EQ(ApiOf(get("/busy-and-big", kSmall)).kind, kKindResponseTooLarge);
  EXPECT_EQ(server.RequestCount(), before + 1)
      << "a too-large 503 is not resent";

  // Only limit + 1 bytes are ever kept, however long the body runs.
  auto endless = get("/endless", kLimit);
  EXPECT_EQ(ApiOf(endless).kind, kKindResponseTooLarge);
  EXPECT_EQ(ApiOf(endless).body_size, kLimit + 1);
}

TEST(DoTest, CancellingDuringBackoffEndsAtOnce) {
  FakeServer server;
  server.Get("/v", Respond(503, "busy"));
  // The server logs an exchange once its reply is written: from then on the
  // client is reading that short reply or already waiting to resend.
  std::latch answered{1};
  std::atomic<bool> first{true};
  server.Native().set_logger(
      [&](const httplib::Request&, const httplib::Response&) {
        if (first.exchange(false)) answered.count_down();
      });
  server.Start();
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  RetryPolicy slow{3, seconds(30), seconds(30), seconds(30)};

  std::atomic<int64_t> cancelled_at{0};
  std::jthread canceller([&, cancel = cancel] {
    answered.wait();
    cancelled_at = std::chrono::steady_clock::now().time_since_epoch().count();
    cancel();
  });
  auto result =
      Do(ctx, TestClient(), slow, kOp, Get(server.BaseUrl() + "/v"), kLimit);
  auto returned_at =
      std::chrono::steady_clock::now().time_since_epoch().count();

  const ApiError& api = ApiOf(result);
  EXPECT_EQ(api.kind, kKindCancelled);
  EXPECT_FALSE(api.retryable);
  EXPECT_TRUE(base::Is(result.error(), base::kCanceled));
  EXPECT_EQ(server.RequestCount(), 1u);
  // Far below the 22 s back-off; the bench measures the actual latency.
  EXPECT_LT(std::chrono::nanoseconds(returned_at - cancelled_at), seconds(5));
}

TEST(DoTest, CancellingDuringASlowBodyEndsTheTransfer) {
  FakeServer server;
  // The headers and the start of the body are out before the cancel: the
  // body then stalls.
  std::latch stalled{1};
  server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [&](size_t offset, httplib::DataSink& sink) {
          if (offset == 0) return sink.write("partial", 7);
          stalled.count_down();
          server.HoldUntilStopped(seconds(60));
          return false;
        });
  });
  server.Start();
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  std::jthread canceller([&, cancel = cancel] {
    stalled.wait();
    cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = Do(ctx, TestClient(), kStandardRetry, kOp,
                   Get(server.BaseUrl() + "/slow"), kLimit);
  const ApiError& api = ApiOf(result);
  EXPECT_EQ(api.kind, kKindCancelled);
  EXPECT_EQ(api.status_code, 200);
  EXPECT_TRUE(base::Is(result.error(), base::kCanceled));
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(10));
}

TEST(DoTest, ContextDeadlineIsATimeout) {
  FakeServer server;
  server.Get("/hang", testsupport::NeverAnswer(server));
  server.Start();
  auto [ctx, cancel] =
      base::Context::WithTimeout(base::Context(), milliseconds(200));
  auto result = Do(ctx, TestClient(), kStandardRetry, kOp,
                   Get(server.BaseUrl() + "/hang"), kLimit);
  cancel();
  EXPECT_EQ(ApiOf(result).kind, kKindTimeout);
  EXPECT_TRUE(base::Is(result.error(), base::kDeadlineExceeded));
  EXPECT_EQ(server.RequestCount(), 1u) << "a failed context is not retried";
}

TEST(DoTest, TransportFailuresAreClassified) {
  FakeServer https(Scheme::kHttps);
  https.Get("/", Respond(200, "secure"));
  https.Get("/hang", testsupport::NeverAnswer(https));
  https.Start();
  FakeServer stranger(Scheme::kHttps);  // its certificate is not the server's
  FakeServer plain;
  plain.Get("/", Respond(200, "plain"));
  plain.Start();
  FakeServer closed;
  closed.Start();
  std::string closed_url = closed.BaseUrl() + "/";
  closed.Stop();

  RetryPolicy once{1, {}, {}, {}};
  auto send = [&](const Client& client, const std::string& url) {
    return Do(base::Context(), client, once, kOp, Get(url), kLimit);
  };
  auto trusted = send(TestClient(&https), https.BaseUrl() + "/");
  ASSERT_TRUE(trusted) << trusted.error().Text();
  EXPECT_EQ(trusted->body, "secure");

  ClientOptions short_wait;
  short_wait.timeout = milliseconds(500);
  short_wait.extra_ca_pem = https.CertificatePEM();
  ClientOptions header_wait;
  header_wait.response_header_timeout = milliseconds(300);
  header_wait.extra_ca_pem = https.CertificatePEM();

  struct Case {
    const char* name;
    Client client;
    std::string url;
    std::string_view kind;
    bool retryable;
  };
  std::vector<Case> cases = {
      {"untrusted certificate", TestClient(&stranger), https.BaseUrl() + "/",
       kKindTls, false},
      {"system trust only", TestClient(), https.BaseUrl() + "/", kKindTls,
       false},
      {"plain HTTP to a TLS port", TestClient(),
       "http://127.0.0.1:" + std::to_string(https.Port()) + "/", kKindNetwork,
       true},
      {"TLS to a plain HTTP port", TestClient(),
       "https://127.0.0.1:" + std::to_string(plain.Port()) + "/", kKindTls,
       false},
      {"unresolvable host", TestClient(), "http://no-such-host.invalid/",
       kKindDNS, true},
      {"refused connection", TestClient(), closed_url, kKindNetwork, true},
      {"whole-exchange time-out", Client(short_wait), https.BaseUrl() + "/hang",
       kKindTimeout, true},
      {"header time-out", Client(header_wait), https.BaseUrl() + "/hang",
       kKindTimeout, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = send(c.client, c.url);
    const ApiError& api = ApiOf(result);
    EXPECT_EQ(api.kind, c.kind) << result.error().Text();
    EXPECT_EQ(api.retryable, c.retryable);
    EXPECT_EQ(api.status_code, 0);
    EXPECT_TRUE(api.cause);
  }
}

TEST(ClassifyTest, ContextFirstThenLibcurlCodes) {
  struct Case {
    base::Error failure;
    std::string_view kind;
    bool retryable;
  };
  auto curl = [](int code, std::string message, base::Error cause = {}) {
    return base::Error(
        TransportFailure{code, std::move(message), std::move(cause)});
  };
  for (const Case& c : {
           Case{curl(42, "aborted", base::kCanceled), kKindCancelled, false},
           Case{curl(42, "aborted", base::kDeadlineExceeded), kKindTimeout,
                true},
           Case{base::Wrap(curl(6, "Could not resolve host: x.invalid"), "ctx"),
                kKindDNS, true},
           Case{curl(28, "Resolving timed out after 10000 milliseconds"),
                kKindDNS, true},
           Case{curl(28, "Operation timed out after 500 milliseconds"),
                kKindTimeout, true},
           Case{curl(35, "wrong version number"), kKindTls, false},
           Case{curl(60, "unable to get local issuer certificate"), kKindTls,
                false},
           Case{curl(7, "Connection refused"), kKindNetwork, true},
           Case{curl(47, "Maximum (10) redirects followed"), kKindNetwork,
                false},
           Case{curl(1, "redirect from HTTPS to http refused"), kKindNetwork,
                false},
           Case{curl(56, "Connection reset by peer"), kKindNetwork, true},
           Case{base::Error("something else"), kKindNetwork, true},
       }) {
    Classification got = Classify(c.failure);
    EXPECT_EQ(got.kind, c.kind) << c.failure.Text();
    EXPECT_EQ(got.retryable, c.retryable) << c.failure.Text();
  }
}

TEST(ClientTest, RedirectsFollowOnlyWhenAsked) {
  FakeServer server;
  server.Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 302);
  });
  server.Get("/new", Respond(200, "moved here"));
  server.Start();
  Client following = TestClient();
  ClientOptions no_redirects = following.Options();
  no_redirects.follow_redirects = false;

  auto followed = Do(base::Context(), following, kStandardRetry, kOp,
                     Get(server.BaseUrl() + "/old"), kLimit);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->reply.status_code, 200);
  EXPECT_EQ(followed->body, "moved here");
  EXPECT_EQ(followed->reply.url, server.BaseUrl() + "/new");

  auto kept = Do(base::Context(), following.WithOptions(no_redirects),
                 kStandardRetry, kOp, Get(server.BaseUrl() + "/old"), kLimit);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->reply.status_code, 302);
  EXPECT_EQ(kept->reply.status, "302 Found");
  EXPECT_EQ(kept->reply.Header("location"), "/new");
}

TEST(ClientTest, RedirectRuleSeesEachResolvedAddressAndMayRefuse) {
  FakeServer server;
  server.Get("/a", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("b", 302);
  });
  server.Get("/b", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/c?x=1", 301);
  });
  server.Get("/c", Respond(200, "arrived"));
  server.Start();
  std::vector<std::pair<std::string, int>> asked;
  ClientOptions options = TestClient().Options();
  options.redirect_rule = [&](std::string_view next, int requests) {
    asked.emplace_back(next, requests);
    return base::Ok();
  };
  auto followed = Do(base::Context(), Client(options), kStandardRetry, kOp,
                     Get(server.BaseUrl() + "/a"), kLimit);
  ASSERT_TRUE(followed) << followed.error().Text();
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{
                       {server.BaseUrl() + "/b", 1},
                       {server.BaseUrl() + "/c?x=1", 2}}));

  options.redirect_rule = [](std::string_view, int) -> base::Status {
    return base::Fail("redirect refused");
  };
  RetryPolicy once{1, milliseconds(1), milliseconds(1), milliseconds(1)};
  auto refused = Do(base::Context(), Client(options), once, kOp,
                    Get(server.BaseUrl() + "/a"), kLimit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(ApiOf(refused.error()).kind, kKindNetwork);
  EXPECT_TRUE(ApiOf(refused.error()).retryable);
  EXPECT_THAT(refused.error().Text(), EndsWith(": redirect refused"));

  options.redirect_rule = [](std::string_view, int) -> base::Status {
    return base::Fail(
        base::WrapText(kErrRedirectRefusedForGood, "redirect refused"));
  };
  const size_t before = server.RequestCount();
  auto final = Do(base::Context(), Client(options), kStandardRetry, kOp,
                  Get(server.BaseUrl() + "/a"), kLimit);
  ASSERT_FALSE(final);
  EXPECT_EQ(ApiOf(final.error()).kind, kKindNetwork);
  EXPECT_FALSE(ApiOf(final.error()).retryable);
  EXPECT_EQ(server.RequestCount() - before, 1u) << "sent once";
  EXPECT_THAT(final.error().Text(), EndsWith(": redirect refused"));
}

// Neither a redirect to plain HTTP nor a redirect loop is worth sending
// again: each fails after one attempt, with or without a rule of the
// client's own.
TEST(ClientTest, DowngradesAndLoopsFailAfterOneAttempt) {
  FakeServer plain;
  plain.Get("/", Respond(200, "in the clear"));
  plain.Start();
  FakeServer https(Scheme::kHttps);
  https.Get("/down", [&plain](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.BaseUrl() + "/", 302);
  });
  https.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  https.Start();
  ClientOptions with_rule = TestClient(&https).Options();
  with_rule.redirect_rule = [](std::string_view, int) { return base::Ok(); };
  for (const Client& client : {TestClient(&https), Client(with_rule)}) {
    size_t before = https.RequestCount();
    auto down = Do(base::Context(), client, kStandardRetry, kOp,
                   Get(https.BaseUrl() + "/down"), kLimit);
    EXPECT_EQ(ApiOf(down).kind, kKindNetwork);
    EXPECT_FALSE(ApiOf(down).retryable);
    EXPECT_THAT(down.error().Text(),
                HasSubstr("redirect from HTTPS to http refused"));
    EXPECT_EQ(https.RequestCount() - before, 1u);
    EXPECT_EQ(plain.RequestCount(), 0u);

    before = https.RequestCount();
    auto loop = Do(base::Context(), client, kStandardRetry, kOp,
                   Get(https.BaseUrl() + "/loop"), kLimit);
    EXPECT_FALSE(ApiOf(loop).retryable);
    EXPECT_EQ(https.RequestCount() - before,
              static_cast<size_t>(client.Options().max_redirects + 1))
        << "one attempt: the first request and each redirect";
  }
}

TEST(ClientTest, CopiesShareOnePoolAcrossThreads) {
  FakeServer server;
  server.Get("/n", Respond(200, "n"));
  server.Start();
  Client client = TestClient();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Do(base::Context(), client.WithOptions(client.Options()),
                   kStandardRetry, kOp, Get(server.BaseUrl() + "/n"), kLimit));
  }
  auto sequential = server.Requests();
  EXPECT_EQ(sequential[0].remote_port, sequential[2].remote_port)
      << "the connection is reused";

  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 25; ++i) {
          auto r = Do(base::Context(), client, kStandardRetry, kOp,
                      Get(server.BaseUrl() + "/n"), kLimit);
          if (!r || r->body != "n") ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.RequestCount(), 3u + 8 * 25);
}

TEST(ClientTest, ConcurrentRequestsGetTheirOwnRepliesOnReusedConnections) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  for (Scheme scheme : {Scheme::kHttp, Scheme::kHttps}) {
    SCOPED_TRACE(scheme == Scheme::kHttp ? "http" : "https");
    FakeServer server(scheme);
    // Connections stay open as long as the client keeps them, so every new
    // client port is one the client chose to open.
    server.Native().set_keep_alive_max_count(10'000);
    server.Native().set_keep_alive_timeout(120);
    server.Get(R"(/echo/\d+/\d+)",
               [](const httplib::Request& req, httplib::Response& res) {
                 res.set_content(req.path, "text/plain");
               });
    server.Start();
    Client client = TestClient(&server);
    std::mutex mu;
    std::vector<std::string> wrong;
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          // Copies share the pool with the client they came from.
          Client copy = client.WithOptions(client.Options());
          for (int i = 0; i < kPerThread; ++i) {
            std::string path = fmt::format("/echo/{}/{}", t, i);
            auto r =
                Do(base::Context(), i % 2 == 0 ? client : copy, kStandardRetry,
                   kOp, Get(server.BaseUrl() + path), kLimit);
            std::string got = r ? r->body : r.error().Text();
            if (got != path) {
              std::lock_guard lock(mu);
              wrong.push_back(path + " got " + got);
            }
          }
        });
      }
    }
    EXPECT_THAT(wrong, ::testing::IsEmpty());
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), size_t{kThreads * kPerThread});
    std::set<int> ports;
    for (const auto& r : requests) ports.insert(r.remote_port);
    // A new connection is opened only while every pooled one is busy, and
    // no more than kThreads transfers are ever in flight.
    EXPECT_LE(ports.size(), size_t{kThreads});
  }
}

TEST(ClientTest, KeepsUpToMaxIdleConnections) {
  // Eight requests at once hold eight connections; the handler lets none
  // finish before all have arrived (or a generous wait has passed). Of the
  // eight, the pool keeps as many as the client allows idle.
  constexpr int kParallel = 8;
  struct Case {
    long max_idle;
    int reused;
  };
  for (Case c : {Case{20, kParallel}, Case{3, 3}}) {
    SCOPED_TRACE(c.max_idle);
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    FakeServer server;
    server.Get("/n", [&](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu);
      ++arrived;
      cv.notify_all();
      cv.wait_for(lock, seconds(10), [&] { return arrived % kParallel == 0; });
      res.set_content("n", "text/plain");
    });
    server.Start();
    ClientOptions options = TestClient().Options();
    options.max_idle_connections = c.max_idle;
    Client client(options);
    auto batch = [&] {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kParallel; ++t) {
        threads.emplace_back([&] {
          EXPECT_TRUE(Do(base::Context(), client, kStandardRetry, kOp,
                         Get(server.BaseUrl() + "/n"), kLimit));
        });
      }
    };
    batch();
    batch();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u * kParallel);
    std::set<int> first_ports;
    for (int i = 0; i < kParallel; ++i)
      first_ports.insert(requests[i].remote_port);
    int reused = 0;
    for (int i = kParallel; i < 2 * kParallel; ++i) {
      reused += first_ports.count(requests[i].remote_port) > 0 ? 1 : 0;
    }
    EXPECT_EQ(reused, c.reused);
  }
}

// A TCP socket listening on 127.0.0.1 on a port the kernel picks.
int ListenOnLoopback(int& port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
  }
  port = ntohs(addr.sin_port);
  return listener;
}

// An HTTPS forward proxy on 127.0.0.1: it answers each connection's CONNECT
// with "200 Connection established" and then relays bytes both ways.
class ConnectProxy {
 public:
  ConnectProxy() {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~ConnectProxy() {
    thread_.request_stop();
    thread_.join();
    close(listener_);
  }

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
  }
  int Tunnels() const { return tunnels_.load(); }

 private:
  static bool Readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
  }

  void Serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      if (!Readable(listener_, 50)) continue;
      int client = accept(listener_, nullptr, nullptr);
      if (client >= 0) Tunnel(client, stop);
    }
  }

  void Tunnel(int client, const std::stop_token& stop) {
    std::string head;
    char buf[16 * 1024];
    while (head.find("\r\n\r\n") == std::string::npos &&
           Readable(client, 5000)) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // "CONNECT 127.0.0.1:PORT HTTP/1.1"
    size_t colon = head.find(':');
    int target_port =
        colon == std::string::npos ? 0 : std::atoi(&head[colon + 1]);
    int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_port));
    if (head.starts_with("CONNECT ") &&
        connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
            0) {
      ++tunnels_;
      std::string_view ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      if (write(client, ok.data(), ok.size()) ==
          static_cast<ssize_t>(ok.size())) {
        Relay(client, upstream, stop);
      }
    }
    close(upstream);
    close(client);
  }

  static void Relay(int a, int b, const std::stop_token& stop) {
    char buf[16 * 1024];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!stop.stop_requested()) {
      if (poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0 || write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n) {
          return;
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> tunnels_{0};
  std::jthread thread_;
};

// Sets (or, with nullopt, removes) environment variables for one scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] =
          old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }

 private:
  static void Set(const std::string& name,
                  const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A keep-alive HTTP/1.1 server on 127.0.0.1 that answers every request
// with "{}", except the first POST: it reads it whole and then resets the
// connection, as a server that dropped an idle connection just as the
// request went out on it.
class ResettingServer {
 public:
  ResettingServer() {
    listener_ = ListenOnLoopback(port_);
    acceptor_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
  }
  ~ResettingServer() {
    acceptor_.request_stop();
    acceptor_.join();
    for (std::jthread& connection : connections_) connection.request_stop();
    connections_.clear();
    close(listener_);
  }

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
  }
  int Posts() const { return posts_.load(); }

 private:
  static bool Readable(int fd, const std::stop_token& stop) {
    pollfd p{fd, POLLIN, 0};
    while (!stop.stop_requested()) {
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void Accept(const std::stop_token& stop) {
    while (Readable(listener_, stop)) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      connections_.emplace_back(
          [this, client](std::stop_token own) { Serve(client, own); });
    }
  }

  void Serve(int client, const std::stop_token& stop) {
    std::string pending;
    char buf[16 * 1024];
    for (;;) {
      size_t end = pending.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (!Readable(client, stop)) break;
        ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        continue;
      }
      std::string head = pending.substr(0, end);
      size_t length_at = head.find("Content-Length: ");
      size_t body = length_at == std::string::npos
                        ? 0
                        : std::stoul(head.substr(length_at + 16));
      if (pending.size() < end + 4 + body) {
        if (!Readable(client, stop)) break;
        ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        continue;
      }
      pending.erase(0, end + 4 + body);
      if (head.starts_with("POST ") && ++posts_ == 1) {
        linger reset{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
      }
      std::string_view ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
      if (write(client, ok.data(), ok.size()) !=
          static_cast<ssize_t>(ok.size())) {
        break;
      }
    }
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> posts_{0};
  std::vector<std::jthread> connections_;  // touched by the acceptor only
  std::jthread acceptor_;
};

TEST(ClientTest, ABodyGoesOutOnceEvenWhenItsConnectionDies) {
  ResettingServer server;
  Client client = TestClient();
  RetryPolicy once{1, {}, {}, {}};
  // Leaves an idle connection in the pool, where a POST could go out.
  ASSERT_TRUE(Do(base::Context(), client, once, kOp,
                 Get(server.Url() + "/warm"), kLimit));
  auto post =
      Do(base::Context(), client, once, kOp,
         NewRequest("POST", server.Url() + "/login", "code=123456").value(),
         kLimit);
  EXPECT_EQ(server.Posts(), 1) << "the form reached the server twice";
  ASSERT_FALSE(post) << "the reset is the answer: " << post->body;
  EXPECT_EQ(ApiOf(post).kind, kKindNetwork) << post.error().Text();
  EXPECT_TRUE(Do(base::Context(), client, once, kOp,
                 Get(server.Url() + "/after"), kLimit))
      << "other requests go on";
}

TEST(ClientTest, ThroughAProxyTheReplyIsTheServersNotTheProxys) {
  FakeServer https(Scheme::kHttps);
  https.Get("/", Respond(200, "secure"));
  https.Start();
  ConnectProxy proxy;
  ScopedEnv env({{"https_proxy", proxy.Url()},
                 {"HTTPS_PROXY", proxy.Url()},
                 {"ALL_PROXY", std::nullopt},
                 {"all_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt},
                 {"no_proxy", std::nullopt}});
  RetryPolicy once{1, {}, {}, {}};

  auto trusted = Do(base::Context(), TestClient(&https), once, kOp,
                    Get(https.BaseUrl() + "/"), kLimit);
  ASSERT_TRUE(trusted) << trusted.error().Text();
  EXPECT_EQ(trusted->body, "secure");
  EXPECT_EQ(proxy.Tunnels(), 1);

  // The proxy's "200 Connection established" is no reply of the server: a
  // certificate the client refuses is a TLS failure without a status.
  auto refused = Do(base::Context(), TestClient(), once, kOp,
                    Get(https.BaseUrl() + "/"), kLimit);
  EXPECT_EQ(proxy.Tunnels(), 2);
  const ApiError& api = ApiOf(refused);
  EXPECT_EQ(api.kind, kKindTls) << refused.error().Text();
  EXPECT_EQ(api.status_code, 0);
  EXPECT_FALSE(api.retryable);
}

TEST(ClientTest, SendsMethodHeadersAndBodyAsGiven) {
  FakeServer server;
  server.Post("/echo", Respond(200, "{}"));
  server.Start();
  Request request =
      NewRequest("POST", server.BaseUrl() + "/echo", std::string(5000, 'b'))
          .value();
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"X-Extra", "1"}};
  ASSERT_TRUE(
      Do(base::Context(), TestClient(), kStandardRetry, kOp, request, kLimit));
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, std::string(5000, 'b'));
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.Header("X-Extra"), "1");
  EXPECT_EQ(seen.Header("Expect"), "") << "no 100-continue round trip";
  EXPECT_EQ(seen.Header("User-Agent"), "") << "no user agent of our own";
}

TEST(NewRequestTest, RefusesMalformedAddresses) {
  for (const char* bad : {"", "not a url", "ftp://example.com/x", "http://"}) {
    EXPECT_FALSE(NewRequest("GET", bad)) << bad;
  }
  EXPECT_TRUE(NewRequest("GET", "https://example.com:8443/a?b=c"));
  EXPECT_FALSE(NewRequest("GE T", "https://example.com/"));
}

Reply StatusReply(int code, std::string status, Headers headers = {}) {
  return Reply{code, std::move(status), std::move(headers), ""};
}

TEST(CheckStatusTest, KindsByStatus) {
  struct Case {
    int code;
    std::string_view kind;
    bool retryable;
    base::Error sentinel;
  };
  Request request = Get("https://user:pw@example.com/x?q=1#f");
  for (const Case& c : {
           Case{301, kKindHttpStatus, false, {}},
           Case{400, kKindHttpStatus, false, {}},
           Case{401, kKindUnauthorized, false, kErrUnauthorized},
           Case{403, kKindForbidden, false, kErrForbidden},
           Case{404, kKindNotFound, false, kErrNotFound},
           Case{408, kKindTimeout, true, {}},
           Case{429, kKindRateLimit, true, kErrRateLimited},
           Case{500, kKindServerError, false, kErrServerError},
           Case{503, kKindServerError, true, kErrServerError},
           Case{599, kKindServerError, false, kErrServerError},
       }) {
    SCOPED_TRACE(c.code);
    auto status = CheckStatus(
        kOp, request,
        StatusReply(c.code, std::to_string(c.code) + " X",
                    {{"Retry-After", "7"}, {"Content-Type", "text/html"}}));
    const ApiError& api = ApiOf(status.error());
    EXPECT_EQ(api.kind, c.kind);
    EXPECT_EQ(api.retryable, c.retryable);
    EXPECT_EQ(api.status_code, c.code);
    EXPECT_EQ(api.content_type, "text/html");
    EXPECT_EQ(api.endpoint, "https://example.com/x");
    EXPECT_EQ(api.retry_after, c.code == 429 ? seconds(7) : seconds(0))
        << "only 429 reads Retry-After";
    if (c.sentinel) {
      EXPECT_TRUE(base::Is(status.error(), c.sentinel));
    }
  }
  EXPECT_TRUE(CheckStatus(kOp, request, StatusReply(204, "204 No Content")));
  auto unavailable = CheckStatus("versions: list catalog", request,
                                 StatusReply(503, "503 Service Unavailable"));
  EXPECT_EQ(
      unavailable.error().Text(),
      "versions: list catalog: GET https://example.com/x: unexpected HTTP "
      "status 503 Service Unavailable");
}

TEST(DecodeJsonTest, EmptyMalformedAndMismatchedBodies) {
  Request request = Get("https://example.com/doc");
  Reply reply = StatusReply(200, "200 OK");
  auto read_number = [](const base::json::Json& doc) -> base::Status {
    int64_t n = 0;
    return base::json::Read(doc, "n", n);
  };
  struct Case {
    std::string body;
    std::string_view kind;
    int64_t body_size;
  };
  for (const Case& c :
       {Case{" \r\n\t ", kKindInvalidResponse, 0},
        Case{"{", kKindInvalidJson, 1}, Case{"{} {}", kKindInvalidJson, 5},
        Case{R"({"n":"seven"})", kKindInvalidResponse, 13}}) {
    SCOPED_TRACE(c.body);
    base::Status status = DecodeJson(kOp, request, reply, c.body, read_number);
    const ApiError& api = ApiOf(status.error());
    EXPECT_EQ(api.kind, c.kind);
    EXPECT_EQ(api.body_size, c.body_size);
    EXPECT_EQ(api.status_code, 200);
    EXPECT_TRUE(base::Is(status.error(), kErrInvalidResponse));
  }
  EXPECT_THAT(DecodeJson(kOp, request, reply, "  ", read_number).error().Text(),
              EndsWith(": empty response body"));
  EXPECT_TRUE(
      DecodeJson(kOp, request, reply, R"({"N":7,"x":null})", read_number));
}

TEST(SanitizeUrlTest, DropsQueryFragmentAndUserInformation) {
  struct Case {
    std::string_view in, out;
  };
  for (Case c :
       {Case{"", ""},
        Case{"https://user:pw@Host.example:8443/a/b?token=1#frag",
             "https://Host.example:8443/a/b"},
        Case{"https://example.com", "https://example.com"},
        Case{"https://example.com?x", "https://example.com"},
        Case{"http://a@b@example.com/p%20q", "http://example.com/p%20q"},
        Case{"https://example.com/p@x/y", "https://example.com/p@x/y"}}) {
    EXPECT_EQ(SanitizeUrl(c.in), c.out) << c.in;
  }
}

TEST(EncodeFormTest, SortsKeysAndEscapesLikeAQuery) {
  EXPECT_EQ(EncodeForm({{"password", "p@ss word&=+"},
                        {"email", "ann+1@example.com"},
                        {"totpcode", "123 456"},
                        {"prelogintoken", "a/b~c.d_e-f"}}),
            "email=ann%2B1%40example.com&password=p%40ss+word%26%3D%2B&"
            "prelogintoken=a%2Fb~c.d_e-f&totpcode=123+456");
  EXPECT_EQ(QueryEscape("\xc3\xa9\n"), "%C3%A9%0A");
  EXPECT_EQ(EncodeForm({}), "");
}

TEST(RetryAfterTest, SecondsAndHttpDates) {
  base::Time now = std::chrono::time_point_cast<base::Duration>(
      std::chrono::system_clock::from_time_t(1784000000));  // 2026-07-14
  struct Case {
    std::string_view header;
    base::Duration want;
  };
  for (Case c : {Case{"5", seconds(5)}, Case{" +5 ", seconds(5)},
                 Case{"-5", {}}, Case{"", {}}, Case{"soon", {}},
                 Case{"Tue, 14 Jul 2026 03:34:20 GMT", seconds(60)},
                 Case{"Tuesday, 14-Jul-26 03:34:20 GMT", seconds(60)},
                 Case{"Tue Jul 14 03:34:20 2026", seconds(60)},
                 Case{"Tue, 14 Jul 2026 03:33:00 GMT", {}}}) {
    EXPECT_EQ(detail::ParseRetryAfter(c.header, now), c.want) << c.header;
  }
}

TEST(BackoffTest, StaysInsideTheJitterWindowsAndCapsRetryAfter) {
  RetryPolicy p = Normalize(kStandardRetry);
  for (int i = 0; i < 500; ++i) {
    auto first = detail::Backoff(p, 0, {});
    EXPECT_GE(first, milliseconds(225));
    EXPECT_LT(first, milliseconds(375));
    auto second = detail::Backoff(p, 1, {});
    EXPECT_GE(second, milliseconds(450));
    EXPECT_LT(second, milliseconds(750));
    auto capped = detail::Backoff(p, 5, {});
    EXPECT_GE(capped, milliseconds(1500));
    EXPECT_LT(capped, milliseconds(2500));
  }
  EXPECT_EQ(detail::Backoff(p, 0, seconds(30)), seconds(10));
  EXPECT_EQ(detail::Backoff(p, 0, seconds(3)), seconds(3));
  EXPECT_LE(detail::Backoff(p, 80, {}), milliseconds(2500)) << "no overflow";

  RetryPolicy defaults = Normalize({});
  EXPECT_EQ(defaults.max_attempts, 1);
  EXPECT_EQ(defaults.base_delay, milliseconds(300));
  EXPECT_EQ(defaults.max_delay, seconds(2));
  EXPECT_EQ(defaults.max_wait, seconds(10));
}

TEST(ApiErrorTest, TextAndMatching) {
  ApiError bare;
  bare.status_code = 404;
  bare.kind = kKindNotFound;
  EXPECT_EQ(base::Error(bare).Text(), "request: HTTP 404");
  ApiError kind_only;
  kind_only.endpoint = "https://example.com/x";
  kind_only.kind = kKindNetwork;
  EXPECT_EQ(base::Error(kind_only).Text(),
            "request: https://example.com/x: network");

  const base::Error client_sentinel = base::Sentinel("client failure");
  base::Error plain = bare;
  EXPECT_FALSE(base::Is(plain, client_sentinel));
  EXPECT_TRUE(base::Is(plain, kErrNotFound));
  EXPECT_FALSE(base::Is(plain, kErrServerError));
  base::Error tagged = base::Wrap(WithLegacy(bare, client_sentinel), "adapter");
  EXPECT_TRUE(base::Is(tagged, client_sentinel));
  EXPECT_TRUE(base::Is(tagged, kErrNotFound)) << "whatever its sentinel";

  const base::Error other = base::Sentinel("other");
  base::Error attached =
      AttachLegacy(tagged, [&](std::string_view) { return other; });
  EXPECT_TRUE(base::Is(attached, client_sentinel)) << "a set sentinel stays";
  EXPECT_FALSE(base::Is(attached, other));
}

}  // namespace
}  // namespace velquist::vshttp
