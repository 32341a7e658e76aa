/*
 * Drives the presence service against fakes for the link, the dialer, the settings and the
 * workers, and checks which activities reached the link. Dials run on real threads, so a test
 * joins the workers before it reads the outcome, and the fakes guard their state with mutexes. The
 * fake dialer keeps a shared handle to each link it makes, so a test can still inspect a link
 * after the service has closed and dropped its client. Log messages are checked by exact text.
 */
#include "internal/presence/service.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/log_recorder.hpp"

namespace kestrune::presence {
namespace {

// What one fake link was asked to do; shared with the test, since the
// service owns the client.
struct Link {
  // Guards the members below. One test also locks it directly to change `connected` behind the
  // service's back.
  std::mutex mu;
  std::vector<std::optional<Activity>> shown;  // nullopt: cleared
  bool connected = true;
  bool closed = false;

  // Returns a copy, so a test can compare it without holding the lock.
  std::vector<std::optional<Activity>> Shown() {
    std::scoped_lock lock(mu);
    return shown;
  }
  bool Closed() {
    std::scoped_lock lock(mu);
    return closed;
  }
};

class FakeClient final : public Client {
 public:
  explicit FakeClient(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  base::Status ClearActivity() override {
    std::scoped_lock lock(link_->mu);
    // A clear goes into the same list as the activities, so their order can be checked: idle and
    // then a clear reads {kIdle, nullopt}.
    link_->shown.push_back(std::nullopt);
    return base::Ok();
  }
  void Close() override {
    std::scoped_lock lock(link_->mu);
    link_->closed = true;
    link_->connected = false;
  }
  bool Connected() override {
    std::scoped_lock lock(link_->mu);
    return link_->connected;
  }
  base::Status SetActivity(const Activity& activity) override {
    std::scoped_lock lock(link_->mu);
    link_->shown.push_back(activity);
    return base::Ok();
  }

 private:
  std::shared_ptr<Link> link_;
};

class FakeSettings final : public settings::SettingsReader {
 public:
  base::Result<settings::Settings> Get(const base::Context&) const override {
    std::scoped_lock lock(mu_);
    // The failure wins over `enabled_`: while it is set, no settings are returned at all.
    if (fail_) return base::Fail("database is locked");
    settings::Settings s;
    s.rich_presence_enabled = enabled_;
    return s;
  }
  void SetEnabled(bool enabled) {
    std::scoped_lock lock(mu_);
    enabled_ = enabled;
  }
  void SetFail(bool fail) {
    std::scoped_lock lock(mu_);
    fail_ = fail;
  }

 private:
  mutable std::mutex mu_;
  bool enabled_ = true;
  bool fail_ = false;
};

// Runs each piece of work on its own thread; Wait joins them all.
class ThreadWorkers final : public base::WorkerGroup {
 public:
  // Joins what is left, since destroying a joinable std::thread ends the process.
  ~ThreadWorkers() override { Wait(); }
  bool Go(std::function<void(const base::Context&)> work) override {
    std::scoped_lock lock(mu_);
    threads_.emplace_back([work = std::move(work)] {
      // The work gets a context that nothing here cancels, so a silent dial ends only through the
      // service's own cancel.
      work(base::Context::Background());
    });
    return true;
  }
  void Wait() {
    // The threads are moved out under the lock and joined outside it, so running work can still
    // call Go. A thread added during the joins is left for the next Wait.
    std::vector<std::thread> threads;
    {
      std::scoped_lock lock(mu_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// The dialer's side: how many dials ran, whether Discord answers, and
// whether a dial waits until it is cancelled (a silent Discord).
class Discord {
 public:
  Dialer MakeDialer() {
    return [this](const base::Context& ctx, const std::string& app_id) {
      return Dial(ctx, app_id);
    };
  }

  std::unique_ptr<Client> Dial(const base::Context& ctx,
                               const std::string& app_id) {
    std::unique_lock lock(mu_);
    ++dials_;
    app_ids_.push_back(app_id);
    dialing_ = true;
    changed_.notify_all();
    if (silent_) {
      // The predicate never holds, so the wait lasts until `ctx` is cancelled. The wait releases
      // the lock meanwhile, which lets the test thread call the other methods.
      ctx.Wait(changed_, lock, [] { return false; });
    }
    dialing_ = false;
    if (!available_) return nullptr;
    // A silent Discord that answers as the dial ends: the late client.
    links_.push_back(std::make_shared<Link>());
    return std::make_unique<FakeClient>(links_.back());
  }

  void SetAvailable(bool available) {
    std::scoped_lock lock(mu_);
    available_ = available;
  }
  void SetSilent(bool silent) {
    std::scoped_lock lock(mu_);
    silent_ = silent;
  }
  // Use it with a silent Discord only: otherwise `dialing_` is set and reset under one hold of the
  // lock, and a waiter would never see it true.
  void WaitUntilDialing() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return dialing_; });
  }
  int Dials() {
    std::scoped_lock lock(mu_);
    return dials_;
  }
  // Null until a dial has succeeded; a refused dial adds no link.
  std::shared_ptr<Link> LastLink() {
    std::scoped_lock lock(mu_);
    return links_.empty() ? nullptr : links_.back();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  int dials_ = 0;
  std::vector<std::string> app_ids_;
  std::vector<std::shared_ptr<Link>> links_;
  bool available_ = true;
  bool silent_ = false;
  bool dialing_ = false;
};

constexpr int64_t kNowSeconds = 1'767'225'600;

// The expected texts are written out instead of taken from the header's constants, so a changed
// constant fails the tests.
const Activity kIdle{"Idle", "", "kestrune_launcher", "Kestrune Launcher",
                     "", "", std::nullopt};
const Activity kPlaying{"Playing Vintage Story", "", "kestrune_launcher",
                        "Kestrune Launcher", "", "", kNowSeconds};

class PresenceTest : public ::testing::Test {
 protected:
  Service::Ports Ports() {
    return {.settings = &settings_,
            .dialer = discord_.MakeDialer(),
            .workers = &workers_,
            .now = [] {
              // The clock stands 750 ms past the full second while kPlaying expects kNowSeconds
              // itself: the start time has to be cut to whole seconds, as rounding up would give
              // one more.
              return base::Time(std::chrono::seconds(kNowSeconds) +
                                std::chrono::milliseconds(750));
            }};
  }

  // Connects and waits for the attempt to end.
  void ConnectAndWait() {
    service_.Connect(ctx_);
    workers_.Wait();
  }

  bool Logged(std::string_view message) const {
    for (const auto& r : log_.Records()) {
      if (r.message == message) return true;
    }
    return false;
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::LogRecorder log_;
  FakeSettings settings_;
  Discord discord_;
  ThreadWorkers workers_;
  // Declared last, so it is built after the fakes its ports point to and destroyed before them;
  // its destructor still waits for a running attempt that uses them.
  Service service_{"app-id", Ports()};
};

TEST_F(PresenceTest, SettingOffNeverDials) {
  settings_.SetEnabled(false);
  ConnectAndWait();
  EXPECT_EQ(discord_.Dials(), 0);
  EXPECT_TRUE(Logged("presence: rich presence disabled in settings"));

  // Settings that cannot be read count as not allowing presence: still no dial, but a different
  // message.
  settings_.SetFail(true);
  ConnectAndWait();
  EXPECT_EQ(discord_.Dials(), 0);
  EXPECT_TRUE(Logged("presence: could not read settings"));
}

TEST_F(PresenceTest, ShowsIdleThenPlayingThenIdle) {
  ConnectAndWait();
  ASSERT_EQ(discord_.Dials(), 1);
  auto link = discord_.LastLink();
  EXPECT_TRUE(Logged("presence: connected to Discord"));

  service_.GameStarted();
  service_.GameStopped();
  // The first idle entry comes from connecting, the other two from the game events. Comparing the
  // whole list also catches a repeated or extra send.
  EXPECT_EQ(link->Shown(),
            (std::vector<std::optional<Activity>>{kIdle, kPlaying, kIdle}));
  // Already connected: no second dial.
  ConnectAndWait();
  EXPECT_EQ(discord_.Dials(), 1);
}

TEST_F(PresenceTest, SwitchingOffClearsAndClosesAndOnNeedsTheSetting) {
  ConnectAndWait();
  auto link = discord_.LastLink();
  service_.SetEnabled(ctx_, false);
  EXPECT_EQ(link->Shown(),
            (std::vector<std::optional<Activity>>{kIdle, std::nullopt}));
  EXPECT_TRUE(link->Closed());
  EXPECT_TRUE(Logged("presence: disabled"));
  // The link is gone, so a game start adds nothing to the two entries already there.
  service_.GameStarted();
  EXPECT_EQ(link->Shown().size(), 2u);

  // Switching on reads the stored setting again: while that is off the dial count stays at 1, and
  // once it is on a second link is made.
  settings_.SetEnabled(false);
  service_.SetEnabled(ctx_, true);
  workers_.Wait();
  EXPECT_EQ(discord_.Dials(), 1);

  settings_.SetEnabled(true);
  service_.SetEnabled(ctx_, true);
  workers_.Wait();
  EXPECT_EQ(discord_.Dials(), 2);
  EXPECT_EQ(discord_.LastLink()->Shown(),
            (std::vector<std::optional<Activity>>{kIdle}));
}

TEST_F(PresenceTest, GameStartedWhileDisconnectedWaitsForTheNextConnection) {
  discord_.SetAvailable(false);
  ConnectAndWait();
  EXPECT_TRUE(Logged("presence: Discord unavailable, staying disconnected"));
  service_.GameStarted();

  discord_.SetAvailable(true);
  ConnectAndWait();
  ASSERT_EQ(discord_.Dials(), 2);
  // Idle even though a game runs: playing shows from the next game start.
  EXPECT_EQ(discord_.LastLink()->Shown(),
            (std::vector<std::optional<Activity>>{kIdle}));
}

TEST_F(PresenceTest, LostLinkIsNoticedByAGameEventAndThenRedialled) {
  ConnectAndWait();
  auto link = discord_.LastLink();
  {
    std::scoped_lock lock(link->mu);
    link->connected = false;  // Discord went away
  }
  // The service still holds its client, so Connect sees a connection and does not dial.
  ConnectAndWait();
  EXPECT_EQ(discord_.Dials(), 1);  // not noticed yet
  // The game event finds the link dead and drops it without sending, so the list keeps its one
  // entry and the next Connect may dial again.
  service_.GameStopped();
  EXPECT_EQ(link->Shown().size(), 1u);
  ConnectAndWait();
  EXPECT_EQ(discord_.Dials(), 2);
}

TEST_F(PresenceTest, AfterCloseEveryCallDoesNothing) {
  ConnectAndWait();
  auto link = discord_.LastLink();
  service_.Close();
  EXPECT_TRUE(link->Closed());
  EXPECT_EQ(link->Shown().size(), 1u);  // closed without clearing

  service_.SetEnabled(ctx_, true);
  service_.Connect(ctx_);
  service_.GameStarted();
  service_.GameStopped();
  service_.SetEnabled(ctx_, false);
  workers_.Wait();
  EXPECT_EQ(discord_.Dials(), 1);
  EXPECT_EQ(link->Shown().size(), 1u);
}

TEST_F(PresenceTest, CloseDuringADialCancelsItAndClosesTheLateClient) {
  discord_.SetSilent(true);
  service_.Connect(ctx_);
  // Without this wait, Close could run before the worker reaches the dialer, and the test would no
  // longer cover a dial in progress.
  discord_.WaitUntilDialing();
  service_.Close();
  // Returns only because Close cancelled the dial's context. The fake then still hands over a
  // client, which the service must close without showing anything.
  workers_.Wait();
  auto late = discord_.LastLink();
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->Closed());
  EXPECT_TRUE(late->Shown().empty());
}

TEST_F(PresenceTest, SwitchingOffDuringADialClosesTheLateClient) {
  discord_.SetSilent(true);
  service_.Connect(ctx_);
  discord_.WaitUntilDialing();
  service_.SetEnabled(ctx_, false);
  workers_.Wait();
  auto late = discord_.LastLink();
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->Closed());
  // Neither the idle activity nor a clear may reach a client that arrives after the switch-off.
  EXPECT_TRUE(late->Shown().empty());
}

}  // namespace
}  // namespace kestrune::presence
