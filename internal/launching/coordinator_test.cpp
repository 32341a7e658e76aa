#include "internal/launching/coordinator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "internal/errs/errs.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::launching {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Waits for what other threads report, without sleeping.
class Latch {
 public:
  // Once open, a latch stays open: a Wait that comes after Open returns at once, so the two
  // threads may arrive in either order.
  void Open() {
    std::scoped_lock lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    // The predicate covers both an Open that came before the wait and a spurious wake-up.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A game the test ends.
class FakeProcess final : public Process {
 public:
  explicit FakeProcess(int pid) : pid_(pid) {}
  // The first exit wins. A later call returns without touching exit_, so a test can call Exit on a
  // game that was already killed and the recorded code stays 137.
  void Exit(int code, base::Error error = {}) {
    std::scoped_lock lock(mu_);
    if (exited_) return;
    exited_ = true;
    exit_ = {code, std::move(error)};
    cv_.notify_all();
  }
  base::Status Kill() override { return End(); }
  base::Status Stop() override { return End(); }
  int Pid() const override { return pid_; }
  // Blocks until Exit has run and can be called again afterwards, since exited_ is never reset.
  // Exit handling gets the code and error the test chose through this return value.
  ProcessExit Wait() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return exited_; });
    return exit_;
  }

 private:
  // Shared by Kill and Stop, so both look the same to the coordinator: exit code 137 with a
  // "signal: killed" error. On a process that has ended it fails instead, which lets a test find
  // out whether a game was already killed.
  base::Status End() {
    {
      // This lock has its own scope because Exit below takes the same mutex, which is not
      // recursive; holding it across that call would deadlock.
      std::scoped_lock lock(mu_);
      if (exited_) return base::Fail("process already finished");
    }
    Exit(137, base::Error("signal: killed"));
    return base::Ok();
  }
  int pid_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool exited_ = false;
  ProcessExit exit_;
};

// One recorded start, with the arguments exactly as the coordinator passed them and the process
// the test uses to end that game.
struct Started {
  std::string executable;
  std::vector<std::string> args;
  std::string dir;
  std::map<std::string, std::string> env;
  std::shared_ptr<FakeProcess> process;
};

class FakeLauncher final : public ProcessLauncher {
 public:
  base::Result<std::shared_ptr<Process>> Start(
      const base::Context&, const std::string& executable,
      const std::vector<std::string>& args, const std::string& dir,
      const std::map<std::string, std::string>& env, int) override {
    std::scoped_lock lock(mu);
    // A refused start is not recorded, so started holds just the games that really began.
    if (fail) return base::Fail("exec format error");
    // The pid comes from the number of earlier starts: the first game gets 1000, the second 1001.
    auto process = std::make_shared<FakeProcess>(1000 + int(started.size()));
    started.push_back({executable, args, dir, env, process});
    return process;
  }
  // Needs at least one successful start, because back() on an empty vector is undefined.
  std::shared_ptr<FakeProcess> Last() {
    std::scoped_lock lock(mu);
    return started.back().process;
  }
  std::mutex mu;
  bool fail = false;
  std::vector<Started> started;
};

class MemoryInstances final : public InstanceReader {
 public:
  base::Result<instances::Instance> GetInstance(const base::Context&,
                                                std::string_view id) override {
    std::scoped_lock lock(mu);
    auto it = rows.find(std::string(id));
    if (it == rows.end())
      return base::Fail(errs::New(errs::kInstanceNotFound, "Instance not found"));
    return it->second;
  }
  base::Result<std::vector<instances::Instance>> ListInstances(
      const base::Context&) override {
    std::scoped_lock lock(mu);
    // The rows come out in id order, since the map is sorted. The tests that expect failures in
    // list order depend on this.
    std::vector<instances::Instance> out;
    for (const auto& [id, row] : rows) out.push_back(row);
    return out;
  }
  base::Status SaveInstance(const base::Context&,
                            const instances::Instance& instance) override {
    std::scoped_lock lock(mu);
    rows[instance.id] = instance;
    // Counts full-row saves alone. SaveInstanceRunState leaves it untouched, so a test can tell a
    // rewritten instance from a mere status change.
    ++saves;
    return base::Ok();
  }
  // Changes the status and the times and leaves the other columns as they are, so edits made while
  // the game runs outlive the write at its exit. Without a last_played value the earlier one is
  // kept.
  base::Status SaveInstanceRunState(const base::Context&, std::string_view id,
                                    std::string_view status,
                                    std::optional<base::Time> last_played,
                                    base::Time updated) override {
    std::scoped_lock lock(mu);
    instances::Instance& row = rows[std::string(id)];
    row.status = std::string(status);
    if (last_played) row.last_played_at = last_played;
    row.updated_at = updated;
    return base::Ok();
  }
  instances::Instance Row(const std::string& id) {
    std::scoped_lock lock(mu);
    return rows[id];
  }
  std::mutex mu;
  std::map<std::string, instances::Instance> rows;
  int saves = 0;
};

class FakeVersions final : public versions::VersionReader {
 public:
  base::Result<versions::GameVersion> Get(const base::Context& ctx,
                                          std::string_view id) override {
    return ResolveExecutable(ctx, id);
  }
  base::Result<versions::GameVersion> ResolveExecutable(
      const base::Context&, std::string_view id) override {
    // Checked before the lookup, so a broken store gives a plain error with no code, unlike the
    // coded "not found" below. Validation turns the two into different issues.
    if (broken) return base::Fail("database is locked");
    auto it = rows.find(std::string(id));
    if (it == rows.end())
      return base::Fail(
          errs::New(errs::kGameVersionNotFound, "Game version not found"));
    return it->second;
  }
  bool broken = false;
  std::map<std::string, versions::GameVersion> rows;
};

class FakeAccounts final : public accounts::AccountReader {
 public:
  base::Result<accounts::Account> GetAccount(const base::Context&,
                                             std::string_view id) override {
    for (const auto& a : rows)
      if (a.id == id) return a;
    return base::Fail(errs::New(errs::kAccountNotFound, "Account not found"));
  }
  base::Result<std::vector<accounts::Account>> ListAccounts(
      const base::Context&) override {
    return rows;
  }
  // The session key is added here and not in GetAccount, so finding "key-acc" in the patcher shows
  // that the launch used the validated account. The account's status is not looked at.
  base::Result<accounts::Account> ValidateAuthorizedAccount(
      const base::Context& ctx, std::string_view id) override {
    KST_ASSIGN(accounts::Account account, GetAccount(ctx, id));
    account.session_key = "key-" + account.id;
    return account;
  }
  std::vector<accounts::Account> rows;
};

// Which settings files hold an injected session.
class FakePatcher final : public ClientSettingsPatcher {
 public:
  // Also notes paths that held no session, so cleared shows which files were visited and not just
  // which ones changed.
  base::Status Clear(const std::string& path) override {
    std::scoped_lock lock(mu);
    injected.erase(path);
    cleared.push_back(path);
    return base::Ok();
  }
  base::Result<std::function<base::Status()>> Inject(
      const std::string& path, const accounts::Account& account) override {
    std::scoped_lock lock(mu);
    injected[path] = account.session_key;
    // Numbers the injections across all paths. If run 1 injects as generation 1 and run 2 as
    // generation 2, a late clean-up of run 1 compares 1 with 2 and leaves the newer key in place.
    uint64_t generation = ++generations;
    return std::function<base::Status()>([this, path, generation] {
      // The pause comes before mu is taken, so while one clean-up is held the test thread can
      // still launch and use the patcher.
      if (hold_cleanup) {
        cleanup_reached.Open();
        cleanup_may_go.Wait();
      }
      std::scoped_lock lock(mu);
      // Removes only what this injection wrote.
      if (generation == generations) injected.erase(path);
      return base::Status();
    });
  }
  // Reads unreadable without taking mu, and reconciling may use several threads, so tests fill the
  // set before they start it.
  base::Status Reconcile(const std::string& path) override {
    if (unreadable.contains(path))
      return base::Fail("invalid client settings: value is not an object");
    return base::Ok();
  }
  std::mutex mu;
  std::map<std::string, std::string> injected;
  std::vector<std::string> cleared;
  std::set<std::string> unreadable;
  uint64_t generations = 0;
  bool hold_cleanup = false;
  Latch cleanup_reached, cleanup_may_go;
};

class FakeSettings final : public settings::SettingsReader {
 public:
  base::Result<settings::Settings> Get(const base::Context&) const override {
    return value;
  }
  settings::Settings value;
};

class NoLayout final : public ModLayout {
 public:
  base::Status EnsureLayout(const std::string&) override { return base::Ok(); }
};

// Keeps the written text in memory. Having no real file behind it, it reports -1 as its
// descriptor.
class MemoryLog final : public LaunchLog {
 public:
  base::Status Write(std::string_view text) override {
    content += text;
    return base::Ok();
  }
  int Descriptor() const override { return -1; }
  base::Status Close() override { return base::Ok(); }
  std::string content;
};

class FakeLogs final : public LaunchLogs {
 public:
  base::Status Harden(const std::string& dir) override {
    std::error_code ec;
    // The folder is created before the failure check, so its presence on disk proves that Harden
    // was called for that instance, even where the call then fails.
    fs::create_directories(dir, ec);
    if (fail_harden.contains(dir)) return base::Fail("log path contains a symlink");
    return base::Ok();
  }
  base::Result<std::shared_ptr<LaunchLog>> Open(const std::string& path) override {
    std::scoped_lock lock(mu);
    // The log is shared with opened, so its content can still be read after the coordinator has
    // let go of it.
    auto log = std::make_shared<MemoryLog>();
    opened.emplace_back(path, log);
    return std::shared_ptr<LaunchLog>(log);
  }
  std::mutex mu;
  std::set<std::string> fail_harden;
  std::vector<std::pair<std::string, std::shared_ptr<MemoryLog>>> opened;
};

class FakeRecovery final : public LaunchRecovery {
 public:
  void HandleFailedLaunch(const instances::Instance& i) override {
    // Runs before mu is taken, at the very moment of the report, so the hook can look at what the
    // coordinator has or has not published by then.
    if (on_failed) on_failed();
    std::scoped_lock lock(mu);
    failed.push_back(i.id);
  }
  void RecordLastKnownGood(const base::Context&,
                           const instances::Instance& i) override {
    std::scoped_lock lock(mu);
    established.push_back(i.id);
  }
  std::function<void()> on_failed;
  std::mutex mu;
  std::vector<std::string> failed, established;
};

// Keeps the startup-window tasks for the test to run.
class ManualWorkers final : public base::WorkerGroup {
 public:
  // Nothing runs here: the task waits in the list until the test has moved the clock and calls
  // RunAll on its own thread.
  bool Go(std::function<void(const base::Context&)> work) override {
    tasks.push_back(std::move(work));
    return true;
  }
  void RunAll() {
    // A task must not call Go, as that would grow the vector while this loop walks it.
    for (auto& t : tasks) t(base::Context::Background());
    tasks.clear();
  }
  std::vector<std::function<void(const base::Context&)>> tasks;
};

class FakeOperations final : public operations::OperationLister {
 public:
  base::Result<std::vector<operations::Operation>> ListLimit(
      const base::Context&, int limit) override {
    // Kept so a test can check how many operations the coordinator asked for; the list itself is
    // not cut to that limit.
    last_limit = limit;
    return list;
  }
  std::vector<operations::Operation> list;
  int last_limit = 0;
};

// Records events and lets the test wait for one.
class WaitingPublisher final : public events::Publisher {
 public:
  void Publish(std::string_view event, events::Payload payload) override {
    std::scoped_lock lock(mu_);
    // The whole history is kept, so a test may ask for an event long after it was published.
    events_.push_back({std::string(event), std::move(payload)});
    cv_.notify_all();
  }
  // The n-th (1-based) event of that name, once it is there.
  events::Payload WaitFor(const std::string& name, int n = 1) {
    std::unique_lock lock(mu_);
    events::Payload found;
    // Each wake-up counts again from the first event, so one that came before the call is found at
    // once. There is no timeout: if the n-th event never comes, the test hangs.
    cv_.wait(lock, [&] {
      int seen = 0;
      for (const auto& [event, payload] : events_) {
        if (event == name && ++seen == n) {
          // Copied while the lock is held, because a later Publish may move the vector's elements.
          found = payload;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  int Count(const std::string& name) {
    std::scoped_lock lock(mu_);
    return static_cast<int>(std::count_if(
        events_.begin(), events_.end(),
        [&](const auto& e) { return e.first == name; }));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, events::Payload>> events_;
};

// Gives the field names without their values, so a test can pin the exact shape of a payload whose
// ids and times it does not want to spell out.
std::set<std::string> Keys(const events::Payload& payload) {
  std::set<std::string> keys;
  for (const auto& [key, value] : payload.items()) keys.insert(key);
  return keys;
}

class CoordinatorTest : public ::testing::Test {
 protected:
  // coordinator_ has already been built by its member initialiser when this body runs. That works
  // because it holds pointers to the fakes and sees the rows added here once a test calls it.
  CoordinatorTest() {
    fs::create_directories(dir_ / "game");
    // Validation reports an issue when the executable is missing, so a file has to exist; its
    // content does not matter, as FakeLauncher never runs it.
    std::ofstream(dir_ / "game" / "Vintagestory") << "x";
    versions::GameVersion v;
    v.id = "v1";
    v.name = "1.20.12";
    v.executable_path = (dir_ / "game" / "Vintagestory").string();
    versions_.rows["v1"] = v;
    AddInstance("i1");
    settings_.value.global_launch_arguments = {"--global"};
    // SHARED is set here and again in each instance, with different values, to show which of the
    // two wins.
    settings_.value.global_environment_variables = {{"G", "global"},
                                                    {"SHARED", "global"}};
  }

  // The row is ready to launch, with its directory made on disk. The returned reference stays good
  // when more instances are added, since a std::map does not move its elements.
  instances::Instance& AddInstance(const std::string& id) {
    instances::Instance i;
    i.id = id;
    i.name = "Instance " + id;
    i.game_version_id = "v1";
    i.game_client = "vanilla";
    i.directory = (dir_ / id).string();
    i.status = "ready";
    // "a b" has a space in it to show that one argument reaches the launcher whole and is not
    // split.
    i.launch_arguments = {"--instance", "a b"};
    i.environment_variables = {{"SHARED", "instance"}};
    fs::create_directories(i.directory);
    return instances_.rows[id] = i;
  }

  void AddAccount(const std::string& id, bool is_default,
                  std::string status = "valid") {
    accounts::Account a;
    a.id = id;
    a.is_default = is_default;
    a.status = std::move(status);
    accounts_.rows.push_back(a);
  }

  // Hands out pointers to the fixture's members, so a coordinator built from it must be gone
  // before they are. A test may change the result and build a second coordinator from it.
  Coordinator::Ports Ports() {
    Coordinator::Ports p;
    p.registry = &registry_;
    p.gate = &gate_port_;
    p.instances = &instances_;
    p.versions = &versions_;
    p.accounts = &accounts_;
    p.client_settings = &patcher_;
    p.settings = &settings_;
    p.mod_layout = &layout_;
    p.sessions = &sessions_;
    p.launcher = &launcher_;
    p.logs = &logs_;
    p.events = &events_;
    p.recovery = &recovery_;
    p.workers = &workers_;
    p.operations = &operations_;
    p.now = [this] {
      // Exit handling may read the clock while the test moves it, hence the lock here and in
      // Advance.
      std::scoped_lock lock(clock_mu_);
      return now_;
    };
    p.new_id = [this] { return "s" + std::to_string(++ids_); };
    // Returns at once instead of sleeping. Whether the startup window has passed then depends on
    // how far the test moved the clock before running the task.
    p.wait = [](const base::Context&, base::Duration) { return true; };
    return p;
  }

  // Exit handling still finishing waits before the ports go.
  ~CoordinatorTest() override {
    // The pointer may be null, because a test can reset the coordinator itself.
    if (coordinator_) coordinator_->Close();
  }

  void Advance(base::Duration d) {
    std::scoped_lock lock(clock_mu_);
    now_ += d;
  }

  std::string SettingsPath(const std::string& id = "i1") {
    return (dir_ / id / kClientSettingsFile).string();
  }

  // Ends the last started game after `after` and waits for its exit
  // handling; returns the "game:exited" payload.
  events::Payload ExitAfter(base::Duration after, int code, int nth = 1,
                            base::Error error = {}) {
    // The clock moves before the exit, so the run's length is exactly `after` when nothing else
    // has moved it since the launch.
    Advance(after);
    // Read before Exit, because the handling may finish at any time after that. Read later, the
    // count could already include this exit, and the wait below would want one too many.
    int ended = gate_port_.Ended();
    launcher_.Last()->Exit(code, std::move(error));
    // Waiting for the admission and not just the event means the saved session, the status and the
    // gate are all settled when the caller checks them.
    gate_port_.WaitEnded(ended + 1);
    return events_.WaitFor("game:exited", nth);
  }

  // Asks by trying: a relocation cannot begin while a launch or a running game holds an admission.
  // On success it is ended at once, so the check changes nothing.
  bool GateFree() {
    if (!gate_.BeginRelocation()) return false;
    gate_.EndRelocation();
    return true;
  }

  // Stores what the coordinator saves about a run at its start and at its end. The fail flag
  // affects Create alone, which is how a test breaks a launch after the process has started.
  class RecordingSessions final : public sessions::SessionRecorder {
   public:
    base::Status Create(const base::Context&,
                        const sessions::PlaySession& s) override {
      std::scoped_lock lock(mu);
      if (fail) return base::Fail("disk I/O error");
      created.push_back(s);
      return base::Ok();
    }
    base::Status Finish(const base::Context&, std::string_view id,
                        std::optional<int64_t> code, bool crashed,
                        int64_t seconds) override {
      std::scoped_lock lock(mu);
      finished.push_back({std::string(id), code, crashed, seconds});
      return base::Ok();
    }
    struct Finished {
      std::string id;
      std::optional<int64_t> code;
      bool crashed;
      int64_t seconds;
    };
    std::mutex mu;
    bool fail = false;
    std::vector<sessions::PlaySession> created;
    std::vector<Finished> finished;
  };

  testsupport::TempDir dir_;
  // Members are built in this order and destroyed in reverse. The slot must come before the
  // registry and the gate before its port, because each is passed to the one that follows.
  mutations::Slot slot_;
  Registry registry_{slot_};
  mutations::Gate gate_;
  // Counts the admissions ended, the last step of an exit handling, so the
  // test can wait for one to finish.
  mutations::testkit::FakeGate gate_port_{gate_};
  MemoryInstances instances_;
  FakeVersions versions_;
  FakeAccounts accounts_;
  FakePatcher patcher_;
  FakeSettings settings_;
  NoLayout layout_;
  RecordingSessions sessions_;
  FakeLauncher launcher_;
  FakeLogs logs_;
  WaitingPublisher events_;
  FakeRecovery recovery_;
  ManualWorkers workers_;
  FakeOperations operations_;
  std::mutex clock_mu_;
  // A fixed starting point, so that results do not depend on when the tests run.
  base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
  int ids_ = 0;
  // Last: its exit handling may still run when the test ends.
  std::unique_ptr<Coordinator> coordinator_ =
      std::make_unique<Coordinator>(Ports());
};

TEST_F(CoordinatorTest, LaunchRunsTheGameAndHandlesItsExit) {
  AddAccount("acc", /*is_default=*/true);
  // No account is named, so the default one must be picked, and the spaces around the address must
  // be gone by the time it becomes an argument.
  auto session = coordinator_->LaunchServer(base::Context(), "i1", std::nullopt,
                                            "  play.example.org:42000 ");
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->account_id, "acc");
  EXPECT_EQ(session->process_id, 1000);

  ASSERT_EQ(launcher_.started.size(), 1u);
  const Started& started = launcher_.started[0];
  std::string dir = (dir_ / "i1").string();
  EXPECT_EQ(started.executable, (dir_ / "game" / "Vintagestory").string());
  EXPECT_EQ(started.dir, (dir_ / "game").string());
  // Global arguments come first, then the instance's own, then those the coordinator adds for the
  // data path and the server.
  EXPECT_THAT(started.args,
              ElementsAre("--global", "--instance", "a b", "--dataPath", dir,
                          "--connect", "play.example.org:42000"));
  // The instance's SHARED replaces the global one, G is passed on as it was, and the instance
  // directory is added.
  EXPECT_EQ(started.env, (std::map<std::string, std::string>{
                             {"G", "global"},
                             {"SHARED", "instance"},
                             {"KESTRUNE_INSTANCE_DIR", dir}}));
  ASSERT_EQ(logs_.opened.size(), 1u);
  EXPECT_EQ(fs::path(logs_.opened[0].first).parent_path(), dir_ / "i1" / "Logs");
  // The log names the executable but leaves the arguments out.
  EXPECT_EQ(logs_.opened[0].second->content,
            "Executing: " + started.executable + " [arguments omitted]\n");
  EXPECT_EQ(patcher_.injected[SettingsPath()], "key-acc");

  events::Payload game_started = events_.WaitFor("game:started");
  EXPECT_EQ(Keys(game_started),
            (std::set<std::string>{"ID", "InstanceID", "AccountID", "VersionID",
                                   "ProcessID", "StartedAt", "EndedAt",
                                   "DurationSec", "ExitCode", "Crashed",
                                   "Recovered"}));
  EXPECT_EQ(instances_.Row("i1").status, "running");
  EXPECT_TRUE(coordinator_->ValidateLaunch(base::Context(), "i1", std::nullopt)
                  ->issues == std::vector<std::string>{
                                  "This instance is already running"});
  EXPECT_FALSE(GateFree()) << "a running game holds the gate";
  EXPECT_THAT(coordinator_->RunningInstanceIds(), ElementsAre("i1"));

  // 59,900 ms is 59.9 s, and the 59 expected below shows that the duration is cut to whole seconds
  // and not rounded to 60.
  events::Payload exited = ExitAfter(std::chrono::milliseconds(59900), 0);
  EXPECT_EQ(exited, (events::Payload{{"instanceId", "i1"},
                                     {"sessionId", session->id},
                                     {"exitCode", 0},
                                     {"crashed", false},
                                     {"durationSeconds", 59}}));
  ASSERT_EQ(sessions_.finished.size(), 1u);
  EXPECT_EQ(sessions_.finished[0].seconds, 59);
  EXPECT_EQ(instances_.Row("i1").status, "ready");
  EXPECT_FALSE(patcher_.injected.contains(SettingsPath()));
  EXPECT_TRUE(coordinator_->RunningInstanceIds().empty());
  EXPECT_TRUE(GateFree());
  // A clean exit is not reported as a failed launch, and the window task was never run, so neither
  // list may have grown.
  EXPECT_TRUE(recovery_.failed.empty());
  EXPECT_TRUE(recovery_.established.empty());
}

TEST_F(CoordinatorTest, RefusalsBeforeAnyFileChange) {
  struct Case {
    std::string name;
    // Arranges the refusal and returns what undoes it.
    std::function<std::function<void()>()> arrange;
    std::string code;
    std::string message;  // a part of it
  };
  std::vector<Case> cases = {
      {"data folder moving",
       [&] {
         EXPECT_TRUE(gate_.BeginRelocation());
         return std::function<void()>([&] { gate_.EndRelocation(); });
       },
       std::string(errs::kDataFolderBusy), "being moved"},
      {"slot held",
       [&] {
         return slot_.TryAcquire("i1", "snapshot-reservation").release;
       },
       std::string(errs::kSnapshotInProgress), kReservedMessage},
      {"instance still being filled by an import",
       [&] {
         instances_.rows["i1"].status = std::string(instances::kStatusImporting);
         return std::function<void()>([&] {
           instances_.rows["i1"].status = std::string(instances::kStatusReady);
         });
       },
       std::string(errs::kSnapshotInProgress), kReservedMessage},
      {"issues joined in check order",
       [&] {
         instances_.rows["i1"].default_account_id = "gone";
         // Puts a game in the registry without launching one, which is enough to make the instance
         // count as running.
         registry_.Start("i1", RunningGame{});
         return std::function<void()>([&] {
           instances_.rows["i1"].default_account_id.reset();
           registry_.Stop("i1");
         });
       },
       std::string(errs::kValidationError),
       "The selected account no longer exists; This instance is already "
       "running"},
  };
  for (const Case& c : cases) {
    std::function<void()> undo = c.arrange();
    auto launched = coordinator_->Launch(base::Context(), "i1", std::nullopt);
    // Undone before the assertions, since a failed ASSERT leaves the test at once, and since the
    // gate check below could not pass while the first case still held the relocation.
    undo();
    ASSERT_FALSE(launched) << c.name;
    EXPECT_EQ(errs::CodeOf(launched.error()), c.code) << c.name;
    EXPECT_THAT(errs::Find(launched.error())->message, HasSubstr(c.message))
        << c.name;
    // An empty list shows that the refusal came before the settings file was touched.
    EXPECT_TRUE(patcher_.cleared.empty()) << c.name;
    EXPECT_TRUE(launcher_.started.empty()) << c.name;
    EXPECT_TRUE(GateFree()) << c.name << ": the admission was not ended";
  }
}

TEST_F(CoordinatorTest, ServerAddresses) {
  // The length limit is tested on both sides: 256 characters are refused here and 255 are accepted
  // below. A space inside the address is refused, although spaces around it are trimmed.
  for (const std::string& bad :
       {std::string(256, 'a'), std::string(""), std::string("   "),
        std::string("a/b"), std::string("a?b"), std::string("a#b"),
        std::string("a b")}) {
    auto launched =
        coordinator_->LaunchServer(base::Context(), "i1", std::nullopt, bad);
    ASSERT_FALSE(launched) << bad;
    EXPECT_EQ(launched.error().Text(),
              "VALIDATION_ERROR: Enter a valid server address");
  }
  EXPECT_TRUE(launcher_.started.empty());
  auto accepted = coordinator_->LaunchServer(base::Context(), "i1",
                                             std::nullopt, std::string(255, 'a'));
  ASSERT_TRUE(accepted) << accepted.error().Text();
  EXPECT_EQ(launcher_.started[0].args.back(), std::string(255, 'a'));
  ExitAfter(std::chrono::seconds(1), 0);
}

TEST_F(CoordinatorTest, StartupWindowDecidesFailedAndEstablishedLaunches) {
  struct Case {
    base::Duration runs;
    int code;
    bool run_window_check;  // the startup-window task runs before the exit
    bool failed;
    bool established;
  };
  int n = 0;
  // The suggestion goes out before the game's exit is published.
  std::vector<int> exits_seen;
  recovery_.on_failed = [&] {
    exits_seen.push_back(events_.Count("game:exited"));
  };
  // The same 10 s run counts as failed with code 1 but not with code 0. After 61 s, code 1 is no
  // longer a failed launch, because the startup window has passed.
  for (const Case& c : {
           Case{std::chrono::seconds(10), 1, false, true, false},
           Case{std::chrono::seconds(10), 0, false, false, false},
           Case{std::chrono::seconds(61), 1, true, false, true},
       }) {
    recovery_.failed.clear();
    recovery_.established.clear();
    ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
    if (c.run_window_check) {
      Advance(c.runs);
      workers_.RunAll();
      workers_.RunAll();  // nothing more: recorded once
      // The clock was already moved for the window check, so the exit adds no time. The counter n
      // picks this run's event out of those of the earlier runs.
      ExitAfter({}, c.code, ++n);
    } else {
      ExitAfter(c.runs, c.code, ++n);
      workers_.RunAll();  // the game is gone: nothing is recorded
    }
    EXPECT_EQ(recovery_.failed.size(), c.failed ? 1u : 0u) << n;
    EXPECT_EQ(recovery_.established.size(), c.established ? 1u : 0u) << n;
  }
  // One entry means the hook ran for the first case alone, and its value 0 means that no exit had
  // been published by then.
  EXPECT_THAT(exits_seen, ElementsAre(0));
}

TEST_F(CoordinatorTest, AShorterStartupWindowDecidesSooner) {
  // The new coordinator is built before the assignment destroys the old one, so the old one is
  // closed first and the two never work on the same ports together.
  coordinator_->Close();
  Coordinator::Ports ports = Ports();
  base::Duration waited{};
  ports.wait = [&](const base::Context&, base::Duration d) {
    waited = d;
    return true;
  };
  ports.startup_window = std::chrono::seconds(2);
  coordinator_ = std::make_unique<Coordinator>(ports);
  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
  Advance(std::chrono::seconds(2));
  workers_.RunAll();
  EXPECT_EQ(waited, std::chrono::seconds(2));
  EXPECT_THAT(recovery_.established, ElementsAre("i1"));
  // The game ends 3 s after its start with code 1, which is outside the 2 s window and so not a
  // failed launch.
  ExitAfter(std::chrono::seconds(1), 1);
  EXPECT_TRUE(recovery_.failed.empty());
}

TEST_F(CoordinatorTest, EditsDuringTheRunSurviveTheExit) {
  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
  {
    // The game is still running, so the row is edited under the same lock the store's own methods
    // take.
    std::scoped_lock lock(instances_.mu);
    instances_.rows["i1"].name = "Renamed while playing";
    instances_.rows["i1"].launch_arguments = {"--new"};
  }
  ExitAfter(std::chrono::seconds(5), 0);
  instances::Instance row = instances_.Row("i1");
  EXPECT_EQ(row.name, "Renamed while playing");
  EXPECT_THAT(row.launch_arguments, ElementsAre("--new"));
  EXPECT_EQ(row.status, "ready");
  // The clock has moved 5 s since the launch, so this expects the time the game started, not the
  // time it ended.
  EXPECT_EQ(row.last_played_at, now_ - std::chrono::seconds(5));
}

// A relaunch while the last run's clean-up is under way is refused; one
// after it keeps its own credentials and running status.
TEST_F(CoordinatorTest, RelaunchRightAfterAnExit) {
  AddAccount("acc", true);
  patcher_.hold_cleanup = true;
  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
  // ExitAfter cannot be used here: it waits for the exit handling to finish, and that is held
  // until the latch opens further down.
  launcher_.Last()->Exit(0);
  patcher_.cleanup_reached.Wait();
  auto during = coordinator_->Launch(base::Context(), "i1", std::nullopt);
  ASSERT_FALSE(during);
  EXPECT_THAT(during.error().Text(), HasSubstr("This instance is already running"));
  // The held clean-up has already read this flag and is waiting on its latch, so clearing it now
  // concerns just the next run.
  patcher_.hold_cleanup = false;
  patcher_.cleanup_may_go.Open();
  events_.WaitFor("game:exited");

  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
  EXPECT_EQ(patcher_.injected[SettingsPath()], "key-acc");
  EXPECT_EQ(instances_.Row("i1").status, "running");
  // The first run has already published one exit, so this waits for the second.
  ExitAfter(std::chrono::seconds(1), 0, 2);
}

TEST_F(CoordinatorTest, FailedStartLeavesNothingBehind) {
  AddAccount("acc", true);
  launcher_.fail = true;
  auto launched = coordinator_->Launch(base::Context(), "i1", std::nullopt);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().Text(),
            "PROCESS_START_FAILED: Failed to start Vintage Story");
  EXPECT_TRUE(patcher_.injected.empty());
  // The session is saved after the process starts, so a start that fails must leave no record of
  // one.
  EXPECT_TRUE(sessions_.created.empty());
  EXPECT_TRUE(coordinator_->RunningInstanceIds().empty());
  EXPECT_TRUE(GateFree());
  EXPECT_EQ(events_.Count("game:started"), 0);

  launcher_.fail = false;
  // Now the process does start and saving its session fails, so the coordinator has to end a live
  // game and still undo the injection and the admission.
  sessions_.fail = true;
  auto unsaved = coordinator_->Launch(base::Context(), "i1", std::nullopt);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().Text(), "disk I/O error");
  // Stop fails on a process that has already ended, so a failure here is the proof that the
  // coordinator ended it.
  EXPECT_FALSE(launcher_.Last()->Stop()) << "the game was killed";
  EXPECT_TRUE(patcher_.injected.empty());
  EXPECT_TRUE(GateFree());
}

TEST_F(CoordinatorTest, Validation) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> account;
    std::vector<std::string> issues;
    std::vector<std::string> warnings;
  };
  constexpr char kNoAccount[] =
      "No account is selected. The game will start without authentication "
      "data.";
  // Some problems end the check early: with the version gone, the missing account "gone" adds no
  // issue and there is no warning. Others let it go on: a missing executable is reported together
  // with the account warning.
  std::vector<Case> cases = {
      {"no accounts at all", [] {}, std::nullopt, {}, {kNoAccount}},
      {"version gone", [&] { versions_.rows.clear(); }, "gone",
       {"The selected game version is not installed"}, {}},
      {"version unreadable", [&] { versions_.broken = true; }, std::nullopt,
       {"The Vintagestory executable could not be found"}, {}},
      {"executable gone",
       [&] { fs::remove(dir_ / "game" / "Vintagestory"); }, std::nullopt,
       {"The Vintagestory executable could not be found"}, {kNoAccount}},
      {"optimum without its port",
       [&] { instances_.rows["i1"].game_client = "optimum"; }, std::nullopt,
       {"Optimum support is unavailable. Switch this instance to Vanilla"},
       {}},
      {"requested account gone", [] {}, "gone",
       {"The selected account no longer exists"}, {kNoAccount}},
      {"expired account", [&] { AddAccount("old", false, "expired"); }, "old",
       {"The selected account must be authenticated again"}, {}},
      {"blank request falls back to the global default",
       [&] { AddAccount("main", true, "needs_reauth"); }, "   ",
       {"The selected account must be authenticated again"}, {}},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto v = coordinator_->ValidateLaunch(base::Context(), "i1", c.account);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->issues, c.issues) << c.name;
    EXPECT_EQ(v->warnings, c.warnings) << c.name;
    EXPECT_EQ(v->valid, c.issues.empty()) << c.name;
    // Undo for the next case.
    versions_.broken = false;
    // Each arrangement changes shared fakes, so the defaults are put back whichever case ran.
    // Clearing the accounts also keeps one case's default account out of the next.
    std::ofstream(dir_ / "game" / "Vintagestory") << "x";
    versions::GameVersion v1;
    v1.id = "v1";
    v1.name = "1.20.12";
    v1.executable_path = (dir_ / "game" / "Vintagestory").string();
    versions_.rows["v1"] = v1;
    instances_.rows["i1"].game_client = "vanilla";
    accounts_.rows.clear();
  }
  // An unknown instance makes the call itself fail, instead of giving a result that lists an
  // issue.
  EXPECT_FALSE(coordinator_->ValidateLaunch(base::Context(), "none", std::nullopt));
}

TEST_F(CoordinatorTest, StopAndRelocationCheck) {
  auto stopped = coordinator_->Stop(base::Context(), "i1", false);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "VALIDATION_ERROR: The instance is not running");

  operations::Operation queued;
  // A queued operation is enough to refuse the move, even though no game is running.
  queued.status = "queued";
  operations_.list = {queued};
  auto busy = coordinator_->CheckDataRootRelocation(base::Context());
  ASSERT_FALSE(busy);
  EXPECT_EQ(errs::CodeOf(busy.error()), errs::kDataFolderBusy);
  EXPECT_EQ(operations_.last_limit, 1000);
  operations_.list.clear();
  EXPECT_TRUE(coordinator_->CheckDataRootRelocation(base::Context()));

  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
  auto running = coordinator_->CheckDataRootRelocation(base::Context());
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().Text(),
            "INSTANCE_ALREADY_RUNNING: Stop the game before moving the data "
            "folder");
  ASSERT_TRUE(coordinator_->Stop(base::Context(), "i1", true));
  events::Payload exited = events_.WaitFor("game:exited");
  // 137 is what FakeProcess reports when it is stopped or killed. The stop was asked for, yet the
  // exit still counts as crashed.
  EXPECT_EQ(exited["exitCode"], 137);
  EXPECT_EQ(exited["crashed"], true);
}

TEST_F(CoordinatorTest, RecordEstablishedOnShutdown) {
  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i1", std::nullopt));
  AddInstance("i2");
  Advance(std::chrono::seconds(30));
  ASSERT_TRUE(coordinator_->Launch(base::Context(), "i2", std::nullopt));
  Advance(std::chrono::seconds(30));
  coordinator_->RecordEstablishedOnShutdown();
  // At this point i1 has run for 60 s and i2 for 30 s. Just i1 is recorded, so a run of exactly 60
  // s already counts as established.
  EXPECT_THAT(recovery_.established, ElementsAre("i1"));
  coordinator_->Close();
  // Closed: the exit handling touches nothing any more.
  for (auto& s : launcher_.started) s.process->Exit(0);
  coordinator_.reset();
  EXPECT_EQ(events_.Count("game:exited"), 0);
}

TEST_F(CoordinatorTest, InjectedCredentialsAtStartUpAndAccountRemoval) {
  AddInstance("i2");
  instances::Instance& gone = AddInstance("i3");
  // An instance whose folder is gone must not add a failure to the list below.
  fs::remove_all(gone.directory);
  patcher_.unreadable = {SettingsPath("i1"), SettingsPath("i2")};
  // i2 fails in both ways and must be reported twice: the settings failures come first for all
  // instances, and the log failures follow.
  logs_.fail_harden = {(dir_ / "i2" / "Logs").string()};
  auto reconciled = coordinator_->ReconcileInjectedCredentials(base::Context());
  ASSERT_FALSE(reconciled);
  EXPECT_EQ(reconciled.error().Text(),
            "instance \"Instance i1\": reconcile client settings: "
            "CLIENT_SETTINGS_ERROR: Could not clear stale instance "
            "authentication\n"
            "instance \"Instance i2\": reconcile client settings: "
            "CLIENT_SETTINGS_ERROR: Could not clear stale instance "
            "authentication\n"
            "instance \"Instance i2\": harden logs: log path contains a "
            "symlink");
  EXPECT_EQ(errs::CodeOf(reconciled.error()), errs::kClientSettingsError);
  EXPECT_TRUE(GateFree());

  instances_.rows["i1"].default_account_id = "acc";
  instances_.rows["i2"].default_account_id = "other";
  int saves = instances_.saves;
  ASSERT_TRUE(coordinator_->ClearAccountFromInstances(base::Context(), "acc"));
  // All three paths are cleared, including that of i2, which uses another account, and that of i3,
  // which has none.
  EXPECT_EQ(patcher_.cleared.size(), 3u) << "every instance is cleared";
  EXPECT_FALSE(instances_.Row("i1").default_account_id);
  EXPECT_EQ(instances_.Row("i2").default_account_id, "other");
  // Just i1 pointed at the removed account, so one row is written and the others are not saved
  // again.
  EXPECT_EQ(instances_.saves, saves + 1);

  // Without a patcher both calls succeed with nothing to do. The log failure arranged for i2 is
  // still in place and is not reported either.
  coordinator_->SetClientSettingsPatcher(nullptr);
  EXPECT_TRUE(coordinator_->ReconcileInjectedCredentials(base::Context()));
  EXPECT_TRUE(coordinator_->ClearAccountFromInstances(base::Context(), "x"));
}

// A large library is reconciled on several threads; the failures still
// come in list order, those of the client settings first.
TEST_F(CoordinatorTest, InjectedCredentialsOfALargeLibraryFailInListOrder) {
  std::vector<std::string> settings_failures, logs_failures;
  for (int n = 0; n < 200; ++n) {
    const std::string number = std::to_string(n);
    // Padding to three digits, as in m007 or m042, makes the map's text order match the number
    // order in which the expected failures are collected.
    const std::string id = "m" + std::string(3 - number.size(), '0') + number;
    AddInstance(id);
    const std::string name = "instance \"Instance " + id + "\": ";
    // Picks 5, 42, 79, 116, 153 and 190, while the rule below picks 7, 48, 89, 130 and 171. The
    // two sets share no instance, so their failures alternate in the list, and a result ordered by
    // instance would not match.
    if (n % 37 == 5) {
      patcher_.unreadable.insert(SettingsPath(id));
      settings_failures.push_back(
          name +
          "reconcile client settings: CLIENT_SETTINGS_ERROR: Could not clear "
          "stale instance authentication");
    }
    if (n % 41 == 7) {
      logs_.fail_harden.insert((dir_ / id / "Logs").string());
      logs_failures.push_back(name +
                              "harden logs: log path contains a symlink");
    }
  }
  std::string expected;
  for (const auto* failures : {&settings_failures, &logs_failures}) {
    for (const std::string& failure : *failures) {
      // The newline goes before each failure but the first, so the text neither starts nor ends
      // with one.
      expected += (expected.empty() ? "" : "\n") + failure;
    }
  }
  auto reconciled = coordinator_->ReconcileInjectedCredentials(base::Context());
  ASSERT_FALSE(reconciled);
  EXPECT_EQ(reconciled.error().Text(), expected);
  // m199 is the last in the list and has no failure arranged, so its folder shows that earlier
  // failures did not stop the work.
  EXPECT_TRUE(fs::is_directory(dir_ / "m199" / "Logs"))
      << "every instance is hardened";
  EXPECT_TRUE(GateFree());
}

}  // namespace
}  // namespace kestrune::launching
