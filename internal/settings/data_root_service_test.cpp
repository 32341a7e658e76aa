/*
 * Drives DataRootService with hand-written fakes behind its ports. Each test sets what the fakes
 * answer, calls Move, joins the worker thread where one was started, and then looks at the
 * recorded events, the gate and the number of quits. The fake workers run the copy on a real
 * thread, so state that both sides touch is atomic or guarded by a mutex. The clock stands still,
 * which makes the throttling of progress events predictable.
 */
#include "internal/settings/data_root_service.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"

namespace kestrune::settings {
namespace {

using namespace std::chrono_literals;

// Stands for the one failure that the service rewrites. The tests wrap it in further text, so it
// has to be recognised with base::Is and not by comparing messages.
const base::Error kNotWritable =
    base::Sentinel("data folder target is not writable");

struct FakeRelocation : Relocation {
  // The body of the copy, supplied by the test through FakeRoot::run; it may call the progress
  // callback as often as it likes.
  std::function<base::Status(const base::Context&,
                             const std::function<void(int64_t, int64_t)>&)>
      run;
  base::Status Run(
      const base::Context& ctx,
      const std::function<void(int64_t, int64_t)>& progress) override {
    return run(ctx, progress);
  }
};

// Answers with fixed paths and lets a test choose the outcome of the target check, the preparation
// and the copy. By default all three succeed.
struct FakeRoot : DataRoot {
  base::Status check = base::Ok();
  base::Status prepare = base::Ok();
  std::function<base::Status(const base::Context&,
                             const std::function<void(int64_t, int64_t)>&)>
      run = [](auto&, auto&) { return base::Ok(); };
  // Counts calls, refused ones included, so a test can prove that a move was stopped before it
  // reached the preparation.
  int prepared = 0;
  base::Status CheckTarget(const std::string&) override { return check; }
  base::Result<std::string> Current() override { return std::string("/data"); }
  std::string Home() override { return "/home/u/.config/kestrune"; }
  base::Result<std::unique_ptr<Relocation>> PrepareRelocation(
      const std::string&) override {
    ++prepared;
    if (!prepare) return base::Fail(prepare.error());
    auto r = std::make_unique<FakeRelocation>();
    // Copied, not moved: a second Move in the same test needs the same script again.
    r->run = run;
    return std::unique_ptr<Relocation>(std::move(r));
  }
  base::Result<std::string> ReadError() override {
    return std::string("last failure");
  }
  bool IsTargetNotWritable(const base::Error& err) override {
    return base::Is(err, kNotWritable);
  }
};

// Follows the rule the service relies on: one holder at a time, with a second Begin refused until
// End. The mutex is needed because a failed copy ends the relocation on the worker thread.
struct FakeGate : mutations::RelocationGate {
  std::mutex mu;
  bool held = false;
  base::Status BeginRelocation() override {
    std::scoped_lock lock(mu);
    if (held) return base::Fail(errs::New(errs::kDataFolderBusy, "busy"));
    held = true;
    return base::Ok();
  }
  void EndRelocation() override {
    std::scoped_lock lock(mu);
    held = false;
  }
  bool Held() {
    std::scoped_lock lock(mu);
    return held;
  }
};

struct FakeChecker : RelocationChecker {
  base::Status result = base::Ok();
  base::Status CheckDataRootRelocation(const base::Context&) override {
    return result;
  }
};

// Runs each accepted job on a thread of its own. With `accept` false it behaves like a group that
// is shutting down: the job is dropped without being run.
struct ThreadWorkers : base::WorkerGroup {
  bool accept = true;
  std::vector<std::jthread> threads;
  // Handed to every job in place of the context given to Move, so cancelling it is how a test
  // simulates shutdown.
  base::Context ctx;
  bool Go(std::function<void(const base::Context&)> work) override {
    if (!accept) return false;
    threads.emplace_back([this, work = std::move(work)] { work(ctx); });
    return true;
  }
  // Call this before checking results and before the test ends: the fixture destroys service_
  // ahead of the threads, and a job still running would use it after that.
  void Join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
};

struct FakeQuitter : Quitter {
  // Raised on the worker thread and read by the test, hence atomic.
  std::atomic<int> quits = 0;
  void Quit(const base::Context&) override { ++quits; }
};

class DataRootServiceTest : public ::testing::Test {
 protected:
  // The braces fill Ports by position, so their order must follow the order of its fields. The
  // service keeps pointers to the fakes, which are declared before it and therefore outlive it.
  DataRootServiceTest()
      : service_({&root_, &gate_, &checker_, &workers_, &events_, &quitter_,
                  [this] { return clock_.load(); }}) {
    service_.SetQuitDelayForTesting(1ms);
  }
  // No test advances it, so any two progress calls are 0 ms apart and only the first call or a
  // completed fraction gets past the throttle.
  std::atomic<base::Time> clock_{base::Time{} + std::chrono::hours(1000)};
  FakeRoot root_;
  FakeGate gate_;
  FakeChecker checker_;
  ThreadWorkers workers_;
  events::RecordingPublisher events_;
  FakeQuitter quitter_;
  DataRootService service_;
};

TEST_F(DataRootServiceTest, GetAndCheckTranslateTheManagersAnswers) {
  DataFolder folder = *service_.Get();
  EXPECT_EQ(folder.current_path, "/data");
  EXPECT_EQ(folder.default_path, "/home/u/.config/kestrune");
  EXPECT_EQ(folder.last_error, "last failure");

  // The wrapped sentinel comes back as the permission error, while the failure below passes
  // through with its own text.
  root_.check = base::Fail(base::Wrap(kNotWritable, "probe"));
  EXPECT_EQ(
      service_.Check(base::Context(), "/t").error().Text(),
      "FILE_PERMISSION_DENIED: Kestrune has no write access to this folder");
  root_.check = base::Fail("the data folder target must be empty");
  EXPECT_EQ(service_.Check(base::Context(), "/t").error().Text(),
            "the data folder target must be empty");
}

TEST_F(DataRootServiceTest, SuccessfulMovePublishesThrottledProgressThenQuits) {
  // Eleven calls give three events: 10 of 100 because it is the first, 100 of 100 because the
  // fraction is 1, and 110 of 100 because the fraction is capped at 1. The calls for 20 to 90 are
  // swallowed.
  root_.run = [this](const base::Context&,
                     const std::function<void(int64_t, int64_t)>& p) {
    for (int i = 1; i <= 10; ++i)
      p(i * 10, 100);  // all within one 150 ms window
    p(110, 100);       // a file grew while it was copied
    return base::Ok();
  };
  ASSERT_TRUE(service_.Move(base::Context(), "/t"));
  workers_.Join();
  std::vector<std::string> phases;
  for (const auto& e : events_.Events()) phases.push_back(e.payload["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"preparing", "moving", "moving",
                                              "moving", "relaunching"}));
  auto events = events_.Events();
  EXPECT_EQ(events[1].payload["copiedBytes"], 10);
  EXPECT_EQ(events[2].payload["progress"], 1.0);
  // The byte count is passed on as reported; only the fraction is capped.
  EXPECT_EQ(events[3].payload["copiedBytes"], 110);
  EXPECT_EQ(events[3].payload["progress"], 1.0);
  EXPECT_EQ(events[4].payload, (base::json::Json{{"copiedBytes", 0},
                                                 {"totalBytes", 0},
                                                 {"progress", 1.0},
                                                 {"phase", "relaunching"}}));
  EXPECT_EQ(quitter_.quits, 1);
  EXPECT_TRUE(gate_.Held()) << "the new process owns the move";
}

TEST_F(DataRootServiceTest, FailedCopyReleasesTheGateAndReportsTheText) {
  root_.run = [](const base::Context&,
                 const std::function<void(int64_t, int64_t)>&) {
    return base::Status(
        base::Fail("the data folder target changed during relocation"));
  };
  // Move itself succeeds, since the copy fails later on the worker; the failure can be seen only
  // as an event.
  ASSERT_TRUE(service_.Move(base::Context(), "/t"));
  workers_.Join();
  auto events = events_.Events();
  ASSERT_EQ(events.back().name, "data-folder:error");
  EXPECT_EQ(
      events.back().payload,
      (base::json::Json{
          {"message", "the data folder target changed during relocation"}}));
  EXPECT_FALSE(gate_.Held());
  EXPECT_EQ(quitter_.quits, 0);
  // The gate has to be free again for this to be accepted. The second copy fails just like the
  // first, which does not matter here.
  EXPECT_TRUE(service_.Move(base::Context(), "/t"))
      << "a later move is admitted";
  workers_.Join();
}

TEST_F(DataRootServiceTest, RefusalsLeaveTheGateOpenAndWriteNothing) {
  // The refusals are taken in the order in which Move can meet them: checker, preparation, worker
  // start. A gate that is already held comes last, because that step leaves it held.
  checker_.result = base::Fail(
      errs::New(errs::kDataFolderBusy,
                "Wait for running operations to finish before moving "
                "the data folder"));
  EXPECT_EQ(errs::CodeOf(service_.Move(base::Context(), "/t").error()),
            "DATA_FOLDER_BUSY");
  EXPECT_FALSE(gate_.Held());
  // The checker is asked before anything is prepared, so nothing has touched the target yet.
  EXPECT_EQ(root_.prepared, 0);

  checker_.result = base::Ok();
  root_.prepare = base::Fail(base::Wrap(kNotWritable, "mkdir"));
  EXPECT_EQ(
      service_.Move(base::Context(), "/t").error().Text(),
      "FILE_PERMISSION_DENIED: Kestrune has no write access to this folder");
  EXPECT_FALSE(gate_.Held());

  root_.prepare = base::Ok();
  // Here the preparation succeeds and the preparing event goes out before the worker refuses the
  // job.
  workers_.accept = false;
  EXPECT_EQ(service_.Move(base::Context(), "/t").error().Text(),
            "DATA_FOLDER_BUSY: The launcher is shutting down");
  EXPECT_FALSE(gate_.Held());

  ASSERT_TRUE(gate_.BeginRelocation());
  EXPECT_FALSE(service_.Move(base::Context(), "/t"))
      << "a move already holds the gate";
  // The checker and the preparation refuse before the first event, and a held gate refuses earlier
  // still, which leaves the one event from the refused start.
  EXPECT_TRUE(events_.Names().size() == 1u)
      << "only the refused-start's preparing event";
}

TEST_F(DataRootServiceTest, ShutdownDuringTheWaitSkipsTheQuit) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  workers_.ctx = ctx;
  // Long enough that the worker is still waiting when cancel() is called; the cancellation cuts
  // the wait short, so the test does not take ten seconds.
  service_.SetQuitDelayForTesting(10s);
  ASSERT_TRUE(service_.Move(base::Context(), "/t"));
  // The relaunching step comes right before the wait.
  ASSERT_TRUE(events_.WaitFor([](const events::RecordedEvent& e) {
    // Error events carry no phase, so the empty default keeps the lookup from failing on them.
    return e.payload.is_object() &&
           e.payload.value("phase", "") == "relaunching";
  }));
  cancel();
  workers_.Join();
  EXPECT_EQ(quitter_.quits, 0);
}

}  // namespace
}  // namespace kestrune::settings
