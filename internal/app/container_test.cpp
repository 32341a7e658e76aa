/*
 * Runs whole containers over a temporary home and checks what they do from start to shut-down.
 * Fakes stand in for the window, the tray, the event sink and the Discord peer, and record what
 * reaches them. Some tests first write rows and files as a killed run would leave them, then start
 * a container and compare what the repairs made of them. Others hold the database lock, so that
 * the repairs stay blocked while page calls, a signal or a shut-down arrive. Shutdown comes before
 * the checks on final state, because it joins the workers that could still change it.
 */
#include "internal/app/container.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/json.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/downloads_wiring.hpp"
#include "internal/app/presence_wiring.hpp"
#include "internal/app/settings_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/transport/bridge/call_runner.hpp"
#include "testing/fake_discord.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

using std::chrono::seconds;

base::Context Background() { return base::Context::Background(); }

// An operation a run was still doing.
operations::Operation RunningOperation(std::string id) {
  // The status is the field that counts here: a stored operation that is running is marked failed
  // by the next start, and it blocks a move of the data folder.
  operations::Operation running;
  running.id = std::move(id);
  running.type = "mod_install";
  running.title = "Installing mod";
  running.status = std::string(operations::kStatusRunning);
  running.created_at = base::Now();
  return running;
}

// Keeps the calls in the order they came, so a test can compare the whole sequence. Calls returns
// a copy taken under the lock, which stays valid while other threads go on recording.
class RecordingWindow final : public bridge::WindowControl {
 public:
  void Show() override { Record("show"); }
  void Hide() override { Record("hide"); }
  void Quit() override { Record("quit"); }
  std::vector<std::string> Calls() {
    std::scoped_lock lock(mu_);
    return calls_;
  }

 private:
  void Record(const char* call) {
    std::scoped_lock lock(mu_);
    calls_.push_back(call);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// Belongs to the test, because the container takes ownership of the tray. The callbacks kept here
// let the test act as a user clicking the icon.
struct TrayRecord {
  std::string language;
  std::function<void()> on_open;
  std::function<void()> on_quit;
  bool stopped = false;
};

class FakeTray final : public Tray {
 public:
  explicit FakeTray(TrayRecord& record) : record_(record) {}
  void Run(std::string_view language, std::function<void()> on_open,
           std::function<void()> on_quit) override {
    record_.language = language;
    record_.on_open = std::move(on_open);
    record_.on_quit = std::move(on_quit);
  }
  void Stop() override { record_.stopped = true; }
  // A connected host is one of the conditions for hiding the window on close. With false,
  // BeforeWindowClose would have no icon to hide it to.
  bool HostConnected() override { return true; }

 private:
  TrayRecord& record_;
};

// Holds the store's lock on a thread of its own until Release: the start-up
// repairs, which begin with a read of the store, wait for it meanwhile.
class StoreHold {
 public:
  // Starts a thread that takes the lock and then sleeps inside the callback until release_ is set.
  // The constructor returns only after held_ is set, so the caller can rely on the lock being
  // taken.
  explicit StoreHold(platform::sqlite::Database& database)
      : thread_([this, &database] {
          (void)database.Locked(Background(), [this](auto&) -> base::Status {
            held_.set_value();
            release_.get_future().wait();
            return base::Ok();
          });
        }) {
    held_.get_future().wait();
  }
  ~StoreHold() { Release(); }

  void Release() {
    // After the join the thread is no longer joinable, so the destructor does nothing following an
    // explicit Release. A second set_value on the promise would throw. When this returns, the lock
    // has been given back.
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  // Declared last so that both promises exist before the thread starts and uses them.
  std::thread thread_;
};

class EventLog final : public bridge::EventSink {
 public:
  void Emit(std::string_view event, std::string payload_json) override {
    std::scoped_lock lock(mu_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  // Counts the events whose name matches exactly and whose payload contains the given part. The
  // payload is searched as text, so the part must appear as it is written in the JSON.
  int CountOf(std::string_view event, std::string_view payload_part) {
    std::scoped_lock lock(mu_);
    int count = 0;
    for (const auto& [name, payload] : events_) {
      if (name == event && payload.find(payload_part) != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

using ContainerTest = testkit::HomeTest;

TEST_F(ContainerTest, WindowHooksRunTheApplicationAndShutdownEndsIt) {
  {
    // The first run only stores the language. It is shut down and destroyed before the second
    // container opens the same home.
    std::unique_ptr<Container> first = Start();
    ASSERT_TRUE(first);
    settings::Settings chosen;
    chosen.language = "pl";
    ASSERT_TRUE(first->services().Get<SettingServices>().settings->Update(
        Background(), chosen));
    first->Shutdown(Background());
  }
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  TrayRecord tray;
  app->SetTray(std::make_unique<FakeTray>(tray));
  auto events = std::make_shared<EventLog>();
  app->Events().Attach(events);
  // The lifecycle takes no workers before Startup; the same call is refused again after Shutdown.
  EXPECT_FALSE(app->lifecycle().Go([](const base::Context&) {}));

  RecordingWindow window;
  testkit::StartUp(*app, window, Background());
  // The tray speaks the language stored when this run started.
  EXPECT_EQ(tray.language, "pl");
  tray.on_open();
  EXPECT_EQ(window.Calls(), std::vector<std::string>{"show"});

  base::log::Info("test: reaches the page");
  EXPECT_EQ(events->CountOf("logs:append", "test: reaches the page"), 1);

  // Close-to-tray is on by default and a tray host shows the icon.
  EXPECT_TRUE(app->BeforeWindowClose(Background()));

  std::atomic<bool> worker_saw_cancel = false;
  // The worker would sleep for an hour. SleepFor returns false when the context is cancelled, so
  // the flag turns true only if the shut-down cancels the worker.
  ASSERT_TRUE(app->lifecycle().Go([&](const base::Context& ctx) {
    worker_saw_cancel = !ctx.SleepFor(std::chrono::hours(1));
  }));

  app->SignalReceived();
  EXPECT_EQ(window.Calls(), (std::vector<std::string>{"show", "hide", "quit"}));
  // Once a quit is under way the close must go through. Another true here would hide the window
  // again and keep the application running.
  EXPECT_FALSE(app->BeforeWindowClose(Background()));

  app->Shutdown(Background());
  EXPECT_TRUE(tray.stopped);
  // Can be read right away because Shutdown waits for the worker, which writes the flag before it
  // ends.
  EXPECT_TRUE(worker_saw_cancel);
  EXPECT_FALSE(app->lifecycle().Go([](const base::Context&) {}));
  base::log::Info("test: after shut-down");
  EXPECT_EQ(events->CountOf("logs:append", "test: after shut-down"), 0);
  // The container still holds the database object, but a query on it now fails with the closed
  // error. The descriptor count then confirms that the file itself is released too.
  EXPECT_TRUE(base::Is(platform::sqlite::OperationRows(app->database())
                           .ListOperations(Background(), 1)
                           .error(),
                       platform::sqlite::kErrStoreClosed));
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
}

TEST_F(ContainerTest, StartUpRepairsWhatThePreviousRunLeftOpen) {
  const base::Time now = base::Now();
  {
    // Seeds through a bare database and not through a container, so no repair runs before the rows
    // are complete.
    auto seeded = platform::sqlite::Database::Open(DatabasePath());
    ASSERT_TRUE(seeded) << seeded.error().Text();
    platform::sqlite::VersionRows versions(*seeded);
    platform::sqlite::InstanceRows instances(*seeded);
    platform::sqlite::SessionRows sessions(*seeded);
    platform::sqlite::OperationRows operations(*seeded);
    const base::Context ctx = Background();
    versions::GameVersion version;
    version.id = "v1";
    version.name = "1.20.0";
    version.channel = "stable";
    version.platform = "linux";
    version.architecture = "amd64";
    version.installation_dir = Home() + "/versions/v1";
    version.executable_path = Home() + "/versions/v1/Vintagestory";
    version.status = "installed";
    version.installed_at = now;
    ASSERT_TRUE(versions.SaveVersion(ctx, version));
    instances::Instance instance;
    instance.id = "i1";
    instance.name = "Survival";
    instance.game_version_id = "v1";
    instance.directory = Home() + "/instances/i1";
    instance.status = std::string(instances::kStatusRunning);
    instance.created_at = instance.updated_at = now;
    ASSERT_TRUE(instances.SaveInstance(ctx, instance));
    // This session has no end and began 90 seconds ago. The copy made from it below has an end,
    // and serves as the control that must stay unchanged.
    sessions::PlaySession open;
    open.id = "open";
    open.instance_id = "i1";
    open.version_id = "v1";
    open.started_at = now - seconds(90);
    ASSERT_TRUE(sessions.SaveSession(ctx, open));
    sessions::PlaySession ended = open;
    ended.id = "ended";
    ended.started_at = now - seconds(600);
    ended.ended_at = now - seconds(300);
    ended.duration_sec = 300;
    ended.exit_code = 0;
    ASSERT_TRUE(sessions.SaveSession(ctx, ended));
    // Each operation takes its status as its id, so the checks can still tell what it was after
    // the status changes. All three start at 512 bytes per second, which makes the reset to 0
    // visible.
    for (std::string_view status :
         {operations::kStatusQueued, operations::kStatusRunning,
          operations::kStatusCompleted}) {
      operations::Operation operation;
      operation.id = std::string(status);
      operation.type = "mod_install";
      operation.title = "Installing mod";
      operation.status = std::string(status);
      operation.bytes_per_second = 512;
      operation.created_at = now - seconds(60);
      ASSERT_TRUE(operations.SaveOperation(ctx, operation));
    }
    // The container opens the same file below, so the seeding handle is closed first.
    ASSERT_TRUE((*seeded)->Close());
  }
  // A snapshot that a killed run was assembling, beside a finished one.
  const std::filesystem::path backups = Home() + "/backups/instances/i1";
  testsupport::WriteFile(backups / ".tmp-killed/data/locked/file", "x");
  // Mode 0555 keeps an ordinary user from deleting the file inside, so the clean-up has to make
  // the folder writable before it can remove it.
  std::filesystem::permissions(backups / ".tmp-killed/data/locked",
                               std::filesystem::perms(0555));
  testsupport::WriteFile(backups / "finished/manifest.json", "{}");

  // What killed installs, deletions, creations and exports left.
  namespace fs = std::filesystem;
  const fs::path versions = Home() + "/versions";
  // Version v1 has a row and stays. The partial folder is an install that never finished, and v2
  // carries a marker but no row, so both must go.
  testsupport::WriteFile(versions / "v1/.kestrune-version", "v1");
  testsupport::WriteFile(versions / "v1.partial/Vintagestory", "half");
  testsupport::WriteFile(versions / "v2/.kestrune-version", "v2");
  testsupport::WriteFile(versions / "v2/Vintagestory", "unrecorded");
  const fs::path folders = Home() + "/instances";
  // A folder being deleted is renamed to a dot, its id, ".kestrune-delete-" and a suffix of 26
  // characters. No row names "gone", so its deletion is completed; i1 still has a row, so its
  // folder gets its old name back.
  const std::string suffix(26, 'A');
  testsupport::WriteFile(folders / (".gone.kestrune-delete-" + suffix) /
                             ".kestrune-instance",
                         "");
  testsupport::WriteFile(
      folders / (".i1.kestrune-delete-" + suffix) / ".kestrune-instance", "");
  // Neither "allocated" nor "filled" has a row. The first holds only its marker and an empty Mods
  // folder and is removed; the second holds a world and must be kept.
  testsupport::WriteFile(folders / "allocated/.kestrune-instance", "");
  fs::create_directories(folders / "allocated/Mods");
  testsupport::WriteFile(folders / "filled/.kestrune-instance", "");
  testsupport::WriteFile(folders / "filled/Saves/world", "w");
  const fs::path out = TempPath("exports");
  // The name fits that of an export's temporary file, and the note n2 written below points to its
  // target. Its age of 48 hours sets it apart: it is older than the note, so it must stay.
  testsupport::WriteFile(out / "old.kestrune.partial.Xy12Zq", "the user's");
  fs::last_write_time(out / "old.kestrune.partial.Xy12Zq",
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  testsupport::WriteFile(
      Home() + "/cache/package-exports/n1.json",
      base::json::Dump(base::json::Json{{"target", (out / "p.kestrune").string()}}));
  testsupport::WriteFile(
      Home() + "/cache/package-exports/n2.json",
      base::json::Dump(base::json::Json{{"target", (out / "old.kestrune").string()}}));
  // The note n1 covers this file and the one ending in six random-looking characters, and both are
  // removed. The ending "mine" does not have that form, and no note names q.kestrune, so those two
  // stay.
  testsupport::WriteFile(out / "p.kestrune.partial", "zip");
  testsupport::WriteFile(out / "p.kestrune.partial.Ab12Cd", "zip temp");
  testsupport::WriteFile(out / "p.kestrune.partial.mine", "the user's");
  testsupport::WriteFile(out / "q.kestrune.partial", "not noted");

  std::unique_ptr<Container> app = StartRepaired();
  ASSERT_TRUE(app);
  EXPECT_FALSE(std::filesystem::exists(backups / ".tmp-killed"));
  EXPECT_TRUE(std::filesystem::exists(backups / "finished/manifest.json"));
  EXPECT_TRUE(fs::exists(versions / "v1/.kestrune-version"));
  EXPECT_FALSE(fs::exists(versions / "v1.partial"));
  EXPECT_FALSE(fs::exists(versions / "v2"));
  EXPECT_FALSE(fs::exists(folders / (".gone.kestrune-delete-" + suffix)));
  EXPECT_FALSE(fs::exists(folders / (".i1.kestrune-delete-" + suffix)));
  EXPECT_TRUE(fs::exists(folders / "i1/.kestrune-instance")) << "put back";
  EXPECT_FALSE(fs::exists(folders / "allocated"));
  EXPECT_TRUE(fs::exists(folders / "filled/Saves/world"));
  EXPECT_FALSE(fs::exists(out / "p.kestrune.partial"));
  EXPECT_FALSE(fs::exists(out / "p.kestrune.partial.Ab12Cd"));
  EXPECT_TRUE(fs::exists(out / "p.kestrune.partial.mine"));
  EXPECT_TRUE(fs::exists(out / "q.kestrune.partial"));
  EXPECT_TRUE(fs::exists(out / "old.kestrune.partial.Xy12Zq"));
  // The notes are used up by the repair, including n2, whose file was left in place.
  EXPECT_TRUE(fs::is_empty(Home() + "/cache/package-exports"));
  platform::sqlite::InstanceRows instances(app->database());
  platform::sqlite::SessionRows session_rows(app->database());
  const base::Context ctx = Background();

  auto instance = instances.GetInstance(ctx, "i1");
  ASSERT_TRUE(instance);
  // No game runs for this instance any more, so it must be playable again.
  EXPECT_EQ(instance->status, instances::kStatusReady);

  auto sessions = session_rows.ListSessions(ctx, "i1", 10);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 2u);
  for (const sessions::PlaySession& session : *sessions) {
    SCOPED_TRACE(session.id);
    // The open session is closed at the time of the repair and marked as crashed and recovered. It
    // started 90 seconds before `now`, and the time the test has taken since then is added, so the
    // duration has a lower bound only.
    if (session.id == "open") {
      EXPECT_TRUE(session.ended_at.has_value());
      EXPECT_TRUE(session.crashed);
      EXPECT_TRUE(session.recovered);
      EXPECT_GE(session.duration_sec, 90);
    } else {
      EXPECT_FALSE(session.crashed);
      EXPECT_FALSE(session.recovered);
      EXPECT_EQ(session.duration_sec, 300);
    }
  }

  auto listed = app->operations().List(ctx);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  for (const operations::Operation& operation : *listed) {
    SCOPED_TRACE(operation.id);
    // The finished operation keeps its speed of 512. The queued and the running one both become
    // failed, with an end time and a speed of 0.
    if (operation.id == operations::kStatusCompleted) {
      EXPECT_EQ(operation.status, operations::kStatusCompleted);
      EXPECT_EQ(operation.bytes_per_second, 512);
      continue;
    }
    EXPECT_EQ(operation.status, operations::kStatusFailed);
    EXPECT_EQ(operation.error_code, errs::kOperationInterrupted);
    EXPECT_EQ(operation.error_message, operations::kInterruptedMessage);
    EXPECT_TRUE(operation.finished_at.has_value());
    EXPECT_EQ(operation.bytes_per_second, 0);
  }
  app->Shutdown(ctx);
}

// The page asks for the library while the start-up repairs still run: its
// calls wait for them and see what they left, not what the killed run did.
TEST_F(ContainerTest, PageCallsMadeDuringTheRepairsSeeTheirResult) {
  std::filesystem::create_directories(Home());
  {
    auto seeded = platform::sqlite::Database::Open(DatabasePath());
    ASSERT_TRUE(seeded) << seeded.error().Text();
    namespace sqlitetest = platform::sqlite::sqlitetest;
    ASSERT_TRUE(platform::sqlite::VersionRows(*seeded).SaveVersion(
        Background(), sqlitetest::Version("v1", Home())));
    // An instance still marked as importing is half made; the repairs are expected to drop it,
    // which is why the list comes back empty.
    instances::Instance half = sqlitetest::Instance("half", Home());
    half.status = std::string(instances::kStatusImporting);
    base::Status saved = platform::sqlite::InstanceRows(*seeded).SaveInstance(
        Background(), half);
    ASSERT_TRUE(saved) << saved.error().Text();
    ASSERT_TRUE(platform::sqlite::OperationRows(*seeded).SaveOperation(
        Background(), RunningOperation("killed")));
    ASSERT_TRUE((*seeded)->Close());
  }
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  // Taken before Startup, so the repairs block at their first read and are certain to be
  // unfinished when the calls are submitted.
  StoreHold hold(*app->database());
  RecordingWindow window;
  // The runner is given AwaitStartup as the condition its calls wait for; the dispatcher alone
  // would answer at once.
  bridge::CallRunner calls(app->Controllers(),
                           [&app] { return app->AwaitStartup(); });
  app->Startup(Background(), window);
  // A map keeps references to its elements valid while more are added. The first callback needs
  // this, since it holds a reference to its promise when the second one is inserted.
  std::map<std::string, std::promise<bridge::Reply>> replies;
  for (const char* call : {"InstanceController.ListInstances",
                           "OperationController.ListOperations"}) {
    const std::string name = call;
    const size_t dot = name.find('.');
    std::promise<bridge::Reply>& reply = replies[name];
    ASSERT_TRUE(calls.Submit(
        bridge::Call{name.substr(0, dot), name.substr(dot + 1),
                     base::json::Json::array()},
        [&reply](bridge::Reply r) { reply.set_value(std::move(r)); }));
  }
  // Released only after both calls are submitted. Waiting for a reply before this would hang,
  // since the calls wait for repairs that cannot go on.
  hold.Release();

  bridge::Reply listed =
      replies["InstanceController.ListInstances"].get_future().get();
  ASSERT_TRUE(listed.ok) << listed.body;
  // The empty list shows that the call ran after the repairs: an earlier one would still have
  // found the half-imported instance.
  EXPECT_EQ(listed.body, "[]");
  bridge::Reply operations =
      replies["OperationController.ListOperations"].get_future().get();
  ASSERT_TRUE(operations.ok) << operations.body;
  auto parsed = base::json::Parse(operations.body);
  ASSERT_TRUE(parsed && parsed->size() == 1) << operations.body;
  EXPECT_EQ((*parsed)[0]["status"], "failed");
  EXPECT_EQ((*parsed)[0]["errorCode"], errs::kOperationInterrupted);
  // Closed before Shutdown, so that no page call is still running while the services are taken
  // down.
  calls.Close();
  app->Shutdown(Background());
}

// The window is up while the repairs run: a signal then quits it at once,
// and shut-down waits for the repairs rather than closing the store under
// them.
TEST_F(ContainerTest, ASignalDuringTheRepairsQuitsAndShutdownWaitsForThem) {
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  RecordingWindow window;
  StoreHold hold(*app->database());
  app->Startup(Background(), window);
  // Works although the repairs are blocked, because Startup marks the window ready before it
  // starts their thread.
  app->SignalReceived();
  EXPECT_EQ(window.Calls(), std::vector<std::string>{"quit"});
  // Needs a thread of its own: Shutdown waits for the repairs and the repairs wait for the lock,
  // so calling it here before Release would never return.
  std::thread shutdown([&app] { app->Shutdown(Background()); });
  hold.Release();
  shutdown.join();
  // The result can still be read after the shut-down. Success means that the repairs ran to their
  // end and did not meet a closed database.
  base::Status started = app->AwaitStartup();
  EXPECT_TRUE(started) << started.error().Text();
}

TEST_F(ContainerTest, DataFolderMoveWaitsForRunningOperations) {
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  // Saved after Start, so the repair of interrupted operations has not turned it into a failed
  // one, and the move finds it running.
  ASSERT_TRUE(platform::sqlite::OperationRows(app->database())
                  .SaveOperation(Background(), RunningOperation("op")));

  base::Status moved = app->services().Get<SettingServices>().data_root->Move(
      Background(), TempPath("elsewhere"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Text(),
            "DATA_FOLDER_BUSY: Wait for running operations to finish before "
            "moving the data folder");
  // A target that cannot be created (not even by root: /proc takes no new
  // folders) reads as missing write access.
  base::Status checked =
      app->services().Get<SettingServices>().data_root->Check(
          Background(), "/proc/kestrune-target");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().Text(),
            "FILE_PERMISSION_DENIED: Kestrune has no write access to this "
            "folder");
  // The refused move left the gate open for ordinary changes.
  EXPECT_TRUE(app->gate().Begin());
  app->gate().End();
  app->Shutdown(Background());
}

class ContainerPresenceTest : public testkit::HomeTest {
 protected:
  // A container whose stored settings allow rich presence.
  std::unique_ptr<Container> StartWithPresence(std::string app_id) {
    Options options;
    options.discord_app_id = std::move(app_id);
    auto container = NewWithHome(Home(), options);
    EXPECT_TRUE(container) << container.error().Text();
    if (!container) return nullptr;
    // Stored before Startup, because presence is connected as the last step of the start and must
    // find itself allowed by then.
    settings::Settings allowed;
    allowed.rich_presence_enabled = true;
    EXPECT_TRUE((*container)
                    ->services()
                    .Get<SettingServices>()
                    .settings->Update(Background(), allowed));
    return std::move(*container);
  }

  std::string Candidate() const {
    // The socket name that a Discord client listens on first. XDG_RUNTIME_DIR must be set, since a
    // string cannot be built from a null pointer.
    return std::string(getenv("XDG_RUNTIME_DIR")) + "/discord-ipc-0";
  }
};

TEST_F(ContainerPresenceTest, StartUpConnectsLastAndShutDownSaysGoodbye) {
  // The fake listens before the container is built, so that the first attempt to connect finds it.
  testsupport::FakeDiscord discord(Candidate());
  std::unique_ptr<Container> app = StartWithPresence("4242");
  ASSERT_TRUE(app);
  RecordingWindow window;
  testkit::StartUp(*app, window, Background());
  // The first frame is the handshake with the application id, the second the idle activity.
  // Waiting for both also makes sure that the shut-down below ends a connection that is fully set
  // up.
  auto frames = discord.WaitForFrames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"4242"})");
  EXPECT_NE(frames[1].payload.find(
                R"("activity":{"state":"Idle","assets":{"large_image":)"
                R"("kestrune_launcher","large_text":"Kestrune Launcher"}})"),
            std::string::npos)
      << frames[1].payload;

  app->Shutdown(Background());
  EXPECT_TRUE(discord.WaitForHangUp());
  // Operation 2 closes a connection in Discord's local protocol, so the last frame shows that the
  // launcher took its leave and did not just drop the socket.
  EXPECT_EQ(discord.Frames().back().op, 2u);
}

TEST_F(ContainerPresenceTest, ShutDownCancelsAHandshakeWithASilentPeer) {
  testsupport::FakeDiscord silent(Candidate(),
                                  testsupport::FakeDiscord::Hello::kSilent);
  std::unique_ptr<Container> app = StartWithPresence("4242");
  ASSERT_TRUE(app);
  testsupport::LogRecorder log;
  RecordingWindow window;
  testkit::StartUp(*app, window, Background());
  // Once the handshake frame has arrived, the launcher is waiting for an answer that never comes,
  // which is the state that Shutdown has to break off.
  ASSERT_EQ(silent.WaitForFrames(1).size(), 1u);
  // Returns at once rather than after the handshake's ten seconds: the
  // dial is cancelled, and the lifecycle joins its worker.
  app->Shutdown(Background());
  bool cancelled = false;
  // Looks through the attributes of the handshake failure for the cancelled error, which tells a
  // cancelled wait from one that ran into its time limit.
  for (const auto& r : log.Records()) {
    if (r.message != "discord: handshake failed") continue;
    for (const auto& a : r.attrs) {
      cancelled |= base::log::ValueText(a.value) == "discord: cancelled";
    }
  }
  EXPECT_TRUE(cancelled);
  // A single connection shows that the cancelled attempt was not followed by another.
  EXPECT_EQ(silent.Connections(), 1);
}

TEST_F(ContainerPresenceTest, WithoutAnApplicationIdNoSocketIsOpened) {
  testsupport::FakeDiscord discord(Candidate());
  std::unique_ptr<Container> app = StartWithPresence("");
  ASSERT_TRUE(app);
  RecordingWindow window;
  testkit::StartUp(*app, window, Background());
  // Switching presence on by hand must not connect either. The fake is listening all the while, so
  // a count of zero means that nothing tried.
  app->services().Get<PresenceServices>().presence->SetEnabled(Background(),
                                                               true);
  app->Shutdown(Background());
  EXPECT_EQ(discord.Connections(), 0);
}

TEST_F(ContainerTest, GameVersionsInstallFromAFolderAndLeave) {
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  RecordingWindow window;
  testkit::StartUp(*app, window, Background());
  // The source lies beside the home folder and not inside it, so the test removes it itself at the
  // end.
  const std::string source = Home() + "-game";
  std::filesystem::create_directories(source + "/vs");
  std::ofstream(source + "/vs/vintagestory") << "#!/bin/sh\n";

  auto op = app->services().Get<VersionServices>().versions->InstallLocal(
      Background(), {.id = "1.21.0", .name = "Mine", .source_path = source});
  ASSERT_TRUE(op) << op.error().Text();
  // The operation is already complete when InstallLocal returns, so the list can be read without
  // waiting.
  EXPECT_EQ(op->status, "completed");
  auto listed =
      app->services().Get<VersionServices>().versions->List(Background());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The folder is named after the id, 1.21.0, and not after the name, Mine.
  EXPECT_EQ(listed->front().installation_dir, Home() + "/versions/1.21.0");
  EXPECT_EQ(listed->front().platform, "linux");

  // A saved DownloadsParallel is the shared download manager's limit.
  EXPECT_EQ(
      app->services().Get<DownloadServices>().downloads->LimitForTesting(), 3);
  settings::Settings one;
  one.downloads_parallel = 1;
  ASSERT_TRUE(app->services().Get<SettingServices>().settings->Update(
      Background(), one));
  // The limit goes from the default of 3 to 1 as soon as the settings are saved, without a
  // restart.
  EXPECT_EQ(
      app->services().Get<DownloadServices>().downloads->LimitForTesting(), 1);

  ASSERT_TRUE(app->services().Get<VersionServices>().versions->Remove(
      Background(), "1.21.0", true));
  // Removing the only version with its files takes the now empty versions folder away as well.
  EXPECT_FALSE(std::filesystem::exists(Home() + "/versions"));
  std::filesystem::remove_all(source);
  app->Shutdown(Background());
}

}  // namespace
}  // namespace kestrune::app
