/*
 * Tests the download queue with real transfers from a local server whose "/held/" replies stay
 * open until Release, which lets a test fix the moment when slots are taken. Callers run on
 * threads of their own through Start, and the server's record of requests and open replies shows
 * what the manager really sent. The last test swaps the HTTP transfer for a hand-driven one to
 * control when progress is reported. Each Manager is declared after the downloader it wraps, so
 * that the downloader outlives it.
 */
#include "internal/platform/downloader/manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "internal/platform/downloader/downloader_testing.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::downloader {
namespace {

namespace fs = std::filesystem;
using downloads::ProgressQueue;
using downloads::Request;

constexpr size_t kSize = 512 * 1024;
constexpr size_t kHeld = 128 * 1024;

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest()
      : server_(testkit::Pattern(kSize), 0, kHeld),
        http_(velquist::vshttp::Client(
            server_.TrustingOptions(DownloadClientOptions()))) {}

  Request Held(const std::string& name, bool resume = true) {
    Request r;
    r.url = server_.Url("/held/" + name);
    r.destination_path = (dir_ / name).string();
    r.resume = resume;
    return r;
  }

  // Starts a download on a thread of its own.
  std::future<base::Status> Start(Manager& manager, Request request,
                                  ProgressQueue* queue = nullptr,
                                  base::Context ctx = {}) {
    // The manager is captured by reference, the rest by value. The future of std::async waits for
    // its thread when destroyed, so futures declared after the manager end before it does; the
    // queue must outlive the call as well.
    return std::async(std::launch::async, [&manager, request, queue, ctx] {
      return manager.Download(ctx, request, queue);
    });
  }

  std::vector<std::string> RangesOf(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : server_.Server().Requests()) {
      if (r.path == "/held/" + name) out.push_back(r.Header("Range"));
    }
    return out;
  }

  testsupport::TempDir dir_;
  testkit::FileServer server_;
  HttpDownloader http_;
};

TEST_F(ManagerTest, NeverRunsMoreThanTheLimit) {
  Manager manager(http_, 2);
  auto a = Start(manager, Held("a"));
  auto b = Start(manager, Held("b"));
  // Both slots must be taken before the third download starts, otherwise the peak of two open
  // replies would prove nothing about waiting.
  server_.AwaitOpen(2);
  auto c = Start(manager, Held("c"));
  // Every slot taken: the length is still answered, without a slot.
  EXPECT_EQ(manager.ContentLength({}, server_.Url("/file")),
            static_cast<int64_t>(kSize));
  server_.Release();
  for (auto* f : {&a, &b, &c}) {
    base::Status done = f->get();
    EXPECT_TRUE(done) << done.error().Text();
  }
  EXPECT_EQ(server_.MostOpen(), 2);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(testsupport::ReadFile(dir_ / name), server_.Body());
  }
}

TEST_F(ManagerTest, LoweringTheLimitPreemptsAndResumes) {
  Manager manager(http_, 3);
  // The queues are held by pointer, so their addresses stay valid for the running downloads while
  // the vector grows.
  std::vector<std::unique_ptr<ProgressQueue>> queues;
  std::vector<std::future<base::Status>> running;
  for (const char* name : {"a", "b", "c"}) {
    queues.push_back(std::make_unique<ProgressQueue>(1024));
    running.push_back(Start(manager, Held(name), queues.back().get()));
  }
  // Every download has written its first bytes into its partial file.
  for (auto& q : queues) ASSERT_TRUE(q->Pop(base::Context()));
  // Three transfers run and one may stay, so 3 - 1 = 2 are cancelled and queue again. The replies
  // are still held at this point, so none can finish before it is cancelled.
  manager.SetLimit(1);
  server_.Release();
  for (auto& f : running) {
    base::Status done = f.get();
    EXPECT_TRUE(done) << done.error().Text();
  }
  int resumed = 0;
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(testsupport::ReadFile(dir_ / name), server_.Body());
    const std::vector<std::string> ranges = RangesOf(name);
    // A cancelled transfer shows up as two requests, the second starting where its partial file
    // ends; the one left running sent a single request.
    if (ranges.size() == 2) {
      ++resumed;
      EXPECT_TRUE(ranges[1].starts_with("bytes=")) << ranges[1];
      EXPECT_NE(ranges[1], "bytes=0-");
    }
  }
  EXPECT_EQ(resumed, 2);
}

TEST_F(ManagerTest, AQueuedCallerCancelledReturnsAtOnceUnsent) {
  Manager manager(http_, 1);
  auto a = Start(manager, Held("a"));
  server_.AwaitOpen(1);
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  auto b = Start(manager, Held("b"), nullptr, ctx);
  // The only slot is held by "a" until Release below, so "b" can return here only through its own
  // cancellation.
  cancel();
  base::Status cancelled = b.get();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::IsCancellation(cancelled.error()));
  server_.Release();
  EXPECT_TRUE(a.get());
  // The caller of "b" returns before its worker has to be done, so the record of requests is read
  // only after that worker has let go.
  manager.AwaitRelease(Held("b").destination_path);
  EXPECT_TRUE(RangesOf("b").empty());
}

TEST_F(ManagerTest, LimitsBelowOneMeanOne) {
  Manager zero(http_, 0);
  EXPECT_EQ(zero.LimitForTesting(), 1);
  zero.SetLimit(-5);
  EXPECT_EQ(zero.LimitForTesting(), 1);
  zero.SetLimit(4);
  EXPECT_EQ(zero.LimitForTesting(), 4);
}

TEST_F(ManagerTest, ShutdownCancelsAndJoinsItsWorkers) {
  auto manager = std::make_unique<Manager>(http_, 2);
  ProgressQueue queue(1024);
  auto a = Start(*manager, Held("a"), &queue);
  ASSERT_TRUE(queue.Pop(base::Context()));
  manager->Shutdown();
  base::Status ended = a.get();
  ASSERT_FALSE(ended);
  EXPECT_TRUE(base::IsCancellation(ended.error()));
  // The worker let go of the partial file before Shutdown returned.
  EXPECT_TRUE(fs::exists(dir_ / "a.partial"));
  EXPECT_FALSE(manager->Download({}, Held("b"), nullptr));
  // The destructor runs Shutdown a second time, which finds no workers left to join.
  manager.reset();
  EXPECT_TRUE(RangesOf("b").empty());
}

// A transfer that reports once before its caller gives up and once after.
class LateReporter final : public downloads::Downloader {
 public:
  base::Result<int64_t> ContentLength(const base::Context&,
                                      const std::string&) override {
    return -1;
  }
  base::Status Download(const base::Context& ctx, const Request&,
                        ProgressQueue* progress) override {
    progress->TryPush({.downloaded_bytes = 1});
    // Blocks until the test has seen its caller return, which puts the second report after the end
    // of Download. The cancel comes earlier still, so ctx.Err() is set by then.
    caller_gone.wait();
    progress->TryPush({.downloaded_bytes = 2});
    return base::Fail(ctx.Err());
  }
  void AwaitRelease(const std::string&) override {}

  std::latch caller_gone{1};
};

// The caller's queue usually lives on its stack: once Download has
// returned, the transfer still running must not reach it.
TEST(ManagerProgressTest, ACallerThatGaveUpHearsNothingMore) {
  LateReporter transfer;
  Manager manager(transfer, 1);
  ProgressQueue queue(16);
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  std::future<base::Status> ended = std::async(
      std::launch::async, [&, ctx = ctx] { return manager.Download(ctx, {}, &queue); });
  std::optional<downloads::Progress> first = queue.Pop(base::Context());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->downloaded_bytes, 1);
  cancel();
  base::Status cancelled = ended.get();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::IsCancellation(cancelled.error()));
  transfer.caller_gone.count_down();
  // Waits for the worker, and with it the second report; checking the queue earlier could miss a
  // late one.
  manager.AwaitRelease("");
  queue.Close();
  EXPECT_FALSE(queue.Pop(base::Context()));
}

}  // namespace
}  // namespace kestrune::platform::downloader
