// The instance services over the real store, folders and registry in a
// temporary data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/text.hpp"
#include "internal/app/data_folder_testing.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/instances/migration.hpp"
#include "internal/instances/services.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/instancedirectory/copies.hpp"
#include "internal/platform/instancedirectory/migration.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/versions/versions_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::WriteFile;
namespace dirs = platform::instancedirectory;
using instances::CreateInput;
using instances::Instance;
using testsupport::ReadFile;

// The store with saves or deletions made to fail on demand.
class FlakyRows final : public instances::CreateRepository,
                        public instances::UpdateRepository,
                        public instances::DeleteRepository,
                        public instances::CloneRepository {
 public:
  // Borrows rows, which has to outlive this object. One override here serves every base interface
  // that declares the same signature, so all four services see the same switches.
  explicit FlakyRows(platform::sqlite::InstanceRows& rows) : rows_(rows) {}
  bool fail_save = false;
  bool fail_delete = false;

  base::Result<std::vector<Instance>> ListInstances(
      const base::Context& ctx) override {
    return rows_.ListInstances(ctx);
  }
  base::Result<Instance> GetInstance(const base::Context& ctx,
                                     std::string_view id) override {
    return rows_.GetInstance(ctx, id);
  }
  base::Status SaveInstance(const base::Context& ctx,
                            const Instance& instance) override {
    // Fails before the real store is touched, so a failed save writes no row. Tests compare this
    // text exactly.
    if (fail_save) return base::Fail("disk full");
    return rows_.SaveInstance(ctx, instance);
  }
  base::Status DeleteInstance(const base::Context& ctx,
                              std::string_view id) override {
    // The row stays in place when this fires, which lets a test check that the folder comes back
    // as well.
    if (fail_delete) return base::Fail("database is locked");
    return rows_.DeleteInstance(ctx, id);
  }
  base::Result<bool> IsDirectoryUsed(const base::Context& ctx,
                                     std::string_view directory,
                                     std::string_view except_id) override {
    return rows_.IsDirectoryUsed(ctx, directory, except_id);
  }
  base::Result<Instance> SetInstancePinned(const base::Context& ctx,
                                           std::string_view id,
                                           bool pinned) override {
    return rows_.SetInstancePinned(ctx, id, pinned);
  }

 private:
  platform::sqlite::InstanceRows& rows_;
};

// Fixture that wires the create, update, delete and clone services over one database, one gate and
// one registry, so an action through one service is visible to the others. Tests use rows_
// directly to seed or inspect records without the services' validation.
class InstancesTest : public testkit::DataFolderTest {
 protected:
  void SetUp() override {
    // A fatal assertion only leaves the function it is in, so this wrapper is what stops the setup
    // here when the base setup has failed.
    ASSERT_NO_FATAL_FAILURE(DataFolderTest::SetUp());
    // Input() picks 1.20.4, and 1.21.0 is the target for the version change in the update test.
    // Only the records are stored; this loop creates no installation folders.
    for (const char* id : {"1.20.4", "1.21.0"}) {
      versions::GameVersion version;
      version.id = id;
      version.name = std::string("Game ") + id;
      version.installation_dir = root_ + "/versions/" + id;
      version.status = "installed";
      ASSERT_TRUE(version_rows_.SaveVersion(ctx_, version));
    }
    // The account that a test can switch an instance to as its default.
    accounts::Account account;
    account.id = "acc";
    account.username = "alice";
    ASSERT_TRUE(account_rows_.SaveAccount(ctx_, account));
  }

  // Each call moves one second on: the first gives 1,700,000,001, the next 1,700,000,002. Later
  // timestamps are therefore strictly greater, and tests need no sleeping.
  base::Time Clock() { return base::Time(std::chrono::seconds(++ticks_)); }

  // The smallest accepted input. An empty name leaves the naming to the service.
  CreateInput Input(std::string name = "") {
    CreateInput input;
    input.name = std::move(name);
    input.game_version_id = "1.20.4";
    return input;
  }

  // An empty prepare means that nothing is added to the new folder beyond the usual layout.
  base::Result<Instance> Create(CreateInput input,
                                const instances::PrepareFunc& prepare = {}) {
    return create_.CreatePrepared(ctx_, std::move(input), prepare);
  }

  // Members are initialized in this order at construction, before SetUp runs. Several bind
  // references to earlier ones, such as flaky_ to rows_ and registry_ to slot_, so keep
  // dependencies above their users.
  platform::sqlite::InstanceRows rows_{db_};
  platform::sqlite::VersionRows version_rows_{db_};
  platform::sqlite::AccountRows account_rows_{db_};
  platform::sqlite::ModRows mod_rows_{db_};
  // The services get this wrapper rather than rows_, so a switch set in a test affects them but
  // not the test's own checks.
  FlakyRows flaky_{rows_};
  versions::StoredVersions versions_{version_rows_};
  mutations::Gate gate_;
  // registry_ works over this same slot, so a reservation a test takes here blocks the services
  // that lock through the registry.
  mutations::Slot slot_;
  launching::Registry registry_{slot_};
  platform::filesystem::ClientSettingsService settings_;
  platform::filesystem::ModFileManager mod_files_;
  // The lambda runs when a folder is laid out, not now, and uses mod_files_, which is declared
  // above.
  dirs::Storage storage_{
      [this](const std::string& dir) { return mod_files_.EnsureLayout(dir); },
      root_};
  dirs::CoverFiles covers_;
  dirs::CloneFiles clone_files_{platform::filesystem::SanitizeClientSettings};
  events::RecordingPublisher events_;
  std::string language_ = "en";
  int64_t ticks_ = 1'700'000'000;
  // Shared by the create, clone and import services, so ids never repeat within a test, but their
  // numbers depend on how many were drawn before.
  int ids_ = 0;

  instances::CreateService create_{instances::CreateService::Ports{
      .repository = &flaky_,
      .versions = &versions_,
      .accounts = &account_rows_,
      .language = [this](const base::Context&) -> base::Result<std::string> {
        // Read at each call, so a test can change language_ between two creations.
        return language_;
      },
      .gate = &gate_,
      .directories = &storage_,
      .events = &events_,
      .data_root = root_,
      .now = [this] { return Clock(); },
      .new_id = [this] { return "id" + std::to_string(++ids_); },
  }};
  // Has no snapshotter, so a version change in these tests goes through without a snapshot. The
  // lock is the registry, which is how a reserved slot can refuse an update.
  instances::UpdateService update_{instances::UpdateService::Ports{
      .repository = &flaky_,
      .versions = &versions_,
      .gate = &gate_,
      .lock = &registry_,
      .snapshotter = nullptr,
      .clear_client_settings =
          [this](const std::string& path) { return settings_.Clear(path); },
      .covers = &covers_,
      .events = &events_,
      .now = [this] { return Clock(); },
  }};
  // Removal comes in stages: the folder is set aside first, so that it can be put back if the
  // record cannot be deleted.
  instances::DeleteService delete_{instances::DeleteService::Ports{
      .repository = &flaky_,
      .gate = &gate_,
      .lock = &registry_,
      .stage_directory =
          [this](const std::string& dir) {
            // Passes the data root and the marker name, so the removal can judge the folder by
            // both before it is set aside.
            return dirs::StageDirectoryRemoval(dir, root_, dirs::kMarkerName);
          },
      .clear_client_settings =
          [this](const std::string& path) { return settings_.Clear(path); },
      .clean_recovery = {},
      .events = &events_,
  }};
  instances::CloneService clone_{instances::CloneService::Ports{
      .repository = &flaky_,
      .mods = &mod_rows_,
      .creator =
          [this](const base::Context& ctx, CreateInput input) {
            // A clone is created through the ordinary creation service, so its folder, marker and
            // record come about as for any new instance.
            return create_.Create(ctx, std::move(input));
          },
      .gate = &gate_,
      .lock = &registry_,
      .storage = &clone_files_,
      .remove_directory =
          [this](const std::string& dir) {
            return dirs::SafeRemoveAll(dir, root_, dirs::kMarkerName);
          },
      .now = [this] { return Clock(); },
      .new_id = [this] { return "id" + std::to_string(++ids_); },
  }};
};

// Covers default and localized names, the folder layout, the length limit and the created event.
// Ids count from id1, which fixes the expected folder path.
TEST_F(InstancesTest, CreateNamesAndLaysOutTheFolder) {
  // A name of spaces alone counts as no name, so the default applies.
  auto first = Create(Input("  "));
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->name, "Instance");
  EXPECT_EQ(first->game_client, "vanilla");
  EXPECT_EQ(first->directory, root_ + "/instances/id1");
  // The marker file holds the id of the instance that owns the folder.
  EXPECT_EQ(ReadFile(first->directory + "/.kestrune-instance"), "id1");
  for (const char* sub : {"Mods", "ModsDisabled", "Logs"}) {
    EXPECT_TRUE(fs::is_directory(first->directory + "/" + sub)) << sub;
  }
  EXPECT_EQ(ModeOf(first->directory + "/Logs"), 0700u);
  // The name is trimmed and compared without regard to case: with "Instance" and "instance-2" both
  // taken, the next default is "Instance-3".
  ASSERT_TRUE(Create(Input(" instance-2 ")));
  EXPECT_EQ(Create(Input())->name, "Instance-3");
  // The language code is accepted with spaces around it and in capitals, and the default name
  // follows it. That name is still free, so it gets no number.
  language_ = " RU ";
  EXPECT_EQ(Create(Input())->name, "Сборка");

  std::string eighty;
  // Each letter takes two bytes in UTF-8, so the name is 160 bytes but 80 characters long. It
  // passing shows that the limit counts characters; one more makes 81 and is refused.
  for (int i = 0; i < 80; ++i) eighty += "é";
  EXPECT_TRUE(Create(Input(eighty)));
  EXPECT_EQ(Create(Input(eighty + "x")).error().Text(),
            "VALIDATION_ERROR: Name cannot exceed 80 characters");
  CreateInput capital = Input("x");
  // The client is matched exactly in its stored lower-case form, although the error text shows the
  // names capitalized.
  capital.game_client = "Vanilla";
  EXPECT_EQ(Create(capital).error().Text(),
            "VALIDATION_ERROR: Game client must be Vanilla or Optimum");
  auto created = events_.Events();
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created[0].name, "instance:created");
  EXPECT_EQ(created[0].payload["ID"], "id1");
  // An unset cover is sent as null, while empty arguments and variables are sent as an empty list
  // and an empty object, so a receiver need not handle null for those two.
  EXPECT_TRUE(created[0].payload["CoverPath"].is_null());
  EXPECT_EQ(created[0].payload["LaunchArguments"], base::json::Json::array());
  EXPECT_EQ(created[0].payload["EnvironmentVariables"],
            base::json::Json::object());
}

// Three ways to fail: a folder already in use, a cancellation during preparation and a failed
// save. None may add a record, and the cleanup may remove only what the creation itself added.
TEST_F(InstancesTest, CreateFailuresLeaveNoRecordAndNoNewFolder) {
  std::string used = root_ + "/chosen";
  CreateInput chosen = Input("a");
  chosen.directory = used;
  ASSERT_TRUE(Create(chosen));
  // Counted after the first creation succeeded, so the failures below are measured against one
  // record.
  int64_t before = static_cast<int64_t>(rows_.ListInstances(ctx_)->size());
  // The same input again: the folder now belongs to the first instance.
  EXPECT_EQ(errs::CodeOf(Create(chosen).error()),
            "INSTANCE_DIRECTORY_CONFLICT");
  EXPECT_FALSE(fs::exists(root_ + "/instances/id2")) << "no disk write";

  auto [cancelled, cancel] = base::Context::WithCancel(ctx_);
  // The callback succeeds but cancels the context on its way out, so the service has to notice the
  // cancellation itself afterwards and remove the folder together with the file copied into it.
  auto stopped = create_.CreatePrepared(
      cancelled, Input("b"),
      [&, cancel = cancel](const base::Context&, const std::string& dir) {
        WriteFile(dir + "/copied", "data");
        cancel();
        return base::Ok();
      });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(base::IsCancellation(stopped.error()));
  EXPECT_FALSE(fs::exists(root_ + "/instances/id3"));

  // A folder that exists beforehand with the user's file in it. The creation adds its own entries
  // before the save fails, and the rollback has to take out just those.
  WriteFile(root_ + "/adopted/world", "keep");
  CreateInput adopted = Input("c");
  adopted.directory = root_ + "/adopted";
  flaky_.fail_save = true;
  EXPECT_EQ(Create(adopted).error().Text(), "disk full");
  flaky_.fail_save = false;
  EXPECT_EQ(ReadFile(root_ + "/adopted/world"), "keep");
  // Exactly one entry left means the marker and the layout folders are gone and only the user's
  // file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/adopted"),
                          fs::directory_iterator()),
            1);
  // Holds for all three failures together.
  EXPECT_EQ(static_cast<int64_t>(rows_.ListInstances(ctx_)->size()), before);
}

TEST_F(InstancesTest, CreateRefusesFoldersThatNoInstanceMayTakeOver) {
  const std::string home = root_ + "/home";
  fs::create_directories(home);
  const char* old_home = std::getenv("HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  // A link inside the data folder that leads to a system folder. The case below using it is
  // refused only if links are resolved before the folder is judged.
  fs::create_directory_symlink("/proc", root_ + "/system");
  constexpr std::string_view kUnsafe =
      "VALIDATION_ERROR: The instance directory cannot be a system folder, "
      "the home folder, the data folder or a folder holding one of them";
  struct Case {
    std::string directory;
    std::string_view error;
  };
  // Besides the plain folders, the list holds a trailing slash, the parent that contains the data
  // folder, and a path below a system folder that does not exist yet.
  for (const Case& c : std::vector<Case>{
           {"relative/inst",
            "VALIDATION_ERROR: Instance directory must be "
            "an absolute path"},
           {root_, kUnsafe},
           {root_ + "/", kUnsafe},
           {fs::path(root_).parent_path().string(), kUnsafe},
           {home, kUnsafe},
           {"/", kUnsafe},
           {"/proc/kestrune-instance", kUnsafe},
           {root_ + "/system/inst", kUnsafe},
       }) {
    SCOPED_TRACE(c.directory);
    CreateInput input = Input("x");
    input.directory = c.directory;
    auto refused = Create(input);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), c.error);
  }
  ::setenv("HOME", saved_home.c_str(), 1);
  // A refusal has to come before any write, so no marker may appear in the folders that were
  // turned down.
  EXPECT_FALSE(fs::exists(root_ + "/.kestrune-instance"));
  EXPECT_FALSE(fs::exists(home + "/.kestrune-instance"));
  // The relative path would have been created below the working directory of the test.
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_TRUE(rows_.ListInstances(ctx_)->empty());

  CreateInput inside = Input("x");
  // Neither Games nor farm exists yet, so missing parents are created too. HOME is set again
  // around the call, so the home rule is in force when this folder is accepted.
  inside.directory = home + "/Games/farm";
  ::setenv("HOME", home.c_str(), 1);
  auto accepted = Create(inside);
  ::setenv("HOME", saved_home.c_str(), 1);
  EXPECT_TRUE(accepted) << "a folder inside home is the user's own: "
                        << accepted.error().Text();
}

// Checks the same name and description rules on creation and on update.
TEST_F(InstancesTest, NamesWithHiddenControlsAndLongDescriptionsAreRefused) {
  constexpr std::string_view kHidden =
      "VALIDATION_ERROR: Name cannot contain control characters, line "
      "breaks or text-direction overrides";
  for (const std::string& name :
       {std::string("two\nlines"), std::string("tab\there"),
        std::string("esc\x1b[31m"), std::string("nul\0x", 5),
        std::string("next\u0085line"), std::string("photo\u202egnp.exe"),
        std::string("isolate\u2066x\u2069")}) {
    SCOPED_TRACE(base::Quote(name));
    auto created = Create(Input(name));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().Text(), kHidden);
  }
  EXPECT_TRUE(rows_.ListInstances(ctx_)->empty());

  // Accented letters and a typographic apostrophe are ordinary text, so the check must not turn
  // down everything outside ASCII.
  CreateInput described = Input("Ferme d\u2019\u00e9t\u00e9");
  // Exactly 2000 characters pass; the one added below makes 2001 and fails.
  described.description = std::string(2000, 'd');
  auto made = Create(described);
  ASSERT_TRUE(made) << made.error().Text();
  described.description += "d";
  EXPECT_EQ(Create(described).error().Text(),
            "VALIDATION_ERROR: Description cannot exceed 2000 characters");

  // Starts from the valid stored instance, so each refusal comes from the one field changed before
  // it.
  Instance renamed = *made;
  renamed.name = "line\rbreak";
  EXPECT_EQ(update_.Update(ctx_, renamed).error().Text(), kHidden);
  renamed.name = "Farm";
  renamed.description = std::string(2001, 'd');
  EXPECT_EQ(update_.Update(ctx_, renamed).error().Text(),
            "VALIDATION_ERROR: Description cannot exceed 2000 characters");
  // A description stored before the bound does not block other changes.
  Instance stored = *made;
  // Saved through rows_, since the service would refuse 3000 characters. The update then changes
  // only the name, so the length is not held against an unchanged description.
  stored.description = std::string(3000, 'd');
  ASSERT_TRUE(rows_.SaveInstance(ctx_, stored));
  stored.name = "Farm";
  EXPECT_TRUE(update_.Update(ctx_, stored));
}

// A caller sends back a whole instance, but only some of its fields count. A plain rename needs no
// lock, while a change of game version does.
TEST_F(InstancesTest, UpdateKeepsStoredFieldsAndHoldsTheLockForVersions) {
  auto made = Create(Input("a"));
  ASSERT_TRUE(made);
  // Stands in for a snapshot under way. The kind given here decides which error the version change
  // reports.
  auto held = slot_.TryAcquire(made->id, "snapshot-reservation");
  ASSERT_TRUE(held.release);

  Instance changed = *made;
  // Of these changes only the name is the caller's to make. Folder, status, pin and creation time
  // have to come from the stored record.
  changed.name = "renamed";
  changed.directory = "/elsewhere";
  changed.status = "running";
  changed.is_pinned = true;
  changed.created_at = base::Time{};
  auto renamed = update_.Update(ctx_, changed);
  ASSERT_TRUE(renamed) << "a rename takes no slot: " << renamed.error().Text();
  EXPECT_EQ(renamed->directory, made->directory);
  EXPECT_EQ(renamed->status, "ready");
  EXPECT_FALSE(renamed->is_pinned);
  EXPECT_EQ(renamed->created_at, made->created_at);
  // Strict comparison is possible because every reading of the test clock is later than the one
  // before.
  EXPECT_GT(renamed->updated_at, made->updated_at);

  // The same request as before plus a new version, so the refusal is due to the version alone.
  changed.game_version_id = "1.21.0";
  EXPECT_EQ(errs::CodeOf(update_.Update(ctx_, changed).error()),
            "SNAPSHOT_IN_PROGRESS");
  // Read straight from the store, to show that the refused update saved nothing.
  EXPECT_EQ(rows_.GetInstance(ctx_, made->id)->game_version_id, "1.20.4");
  // Nothing else has changed, so the success that follows shows the reservation was the only
  // obstacle.
  held.release();
  ASSERT_TRUE(update_.Update(ctx_, changed));
  EXPECT_FALSE(slot_.IsBusy(made->id)) << "the lock ends with the update";
}

// The stored session belongs to the old account, so a changed default account removes it from the
// client settings, and an unchanged one leaves the file alone.
TEST_F(InstancesTest, ANewDefaultAccountStripsTheSessionKeysFirst) {
  auto made = Create(Input("a"));
  ASSERT_TRUE(made);
  std::string settings_path = made->directory + "/clientsettings.json";
  // Written on one line on purpose: rewriting the file would change its layout, so equal text
  // below proves that it was not touched.
  std::string with_keys = R"({"stringsettings": {"sessionkey": "s"}})";
  WriteFile(settings_path, with_keys);
  Instance same = *made;
  ASSERT_TRUE(update_.Update(ctx_, same));
  EXPECT_EQ(ReadFile(settings_path), with_keys) << "same account: untouched";
  same.default_account_id = "acc";
  ASSERT_TRUE(update_.Update(ctx_, same));
  // The settings object itself stays, now empty, and the file is written out indented with a final
  // newline.
  EXPECT_EQ(ReadFile(settings_path), "{\n  \"stringsettings\": {}\n}\n");
}

std::string Png() {
  // The lengths 16 and 17 are needed because both literals contain NUL bytes, at which a plain
  // conversion to a string would stop.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  png += std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\0\0\0\0", 17);
  return png;
}

// A new cover is copied into the instance's folder. The previous file is deleted only if it lies
// in that folder, since a path outside may be the user's own picture.
TEST_F(InstancesTest, CoversGoIntoTheStoredFolderAndReplaceOnlyInsideIt) {
  auto made = Create(Input("a"));
  ASSERT_TRUE(made);
  WriteFile(root_ + "/pic.png", Png());
  WriteFile(root_ + "/outside.png", Png());
  Instance stored = *made;
  // Seeded through rows_, so the record starts with a cover outside the instance folder.
  stored.cover_path = root_ + "/outside.png";
  ASSERT_TRUE(rows_.SaveInstance(ctx_, stored));

  Instance request = *made;
  request.directory = root_ + "/elsewhere";  // ignored: the stored one counts
  auto first = update_.UpdateWithCover(ctx_, request, root_ + "/pic.png");
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_TRUE(first->cover_path);
  // Placed in the folder from the record, not in the one named by the request.
  EXPECT_EQ(fs::path(*first->cover_path).parent_path(), made->directory);
  EXPECT_TRUE(fs::exists(root_ + "/outside.png")) << "an outside cover stays";
  EXPECT_FALSE(fs::exists(root_ + "/elsewhere"));

  // Both covers come from the same picture, yet the old path has to be gone afterwards, so the new
  // copy must get a path of its own.
  auto second = update_.UpdateWithCover(ctx_, *first, root_ + "/pic.png");
  ASSERT_TRUE(second);
  EXPECT_FALSE(fs::exists(*first->cover_path)) << "the inside one is replaced";
  // An empty path means that the cover is removed: the field is cleared and the file deleted.
  auto cleared = update_.UpdateWithCover(ctx_, *second, "");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->cover_path);
  EXPECT_FALSE(fs::exists(*second->cover_path));
}

// Goes through a failed record deletion, a running game and a success on one instance, so each
// refusal also has to leave it fit for the next attempt.
TEST_F(InstancesTest, DeleteStagesTheFolderAndPutsItBackOnFailure) {
  auto made = Create(Input("a"));
  ASSERT_TRUE(made);
  WriteFile(made->directory + "/world", "w");

  flaky_.fail_delete = true;
  EXPECT_EQ(delete_.Delete(ctx_, made->id, true).error().Text(),
            "database is locked");
  // The file is back under its original path, so neither the record nor the data is lost when the
  // store fails.
  EXPECT_EQ(ReadFile(made->directory + "/world"), "w") << "folder put back";
  flaky_.fail_delete = false;

  // Marks the instance as running without starting a game; an empty RunningGame is enough to block
  // the deletion.
  registry_.Start(made->id, launching::RunningGame{});
  EXPECT_EQ(delete_.Delete(ctx_, made->id, true).error().Text(),
            "INSTANCE_ALREADY_RUNNING: Stop the game before deleting this "
            "instance");
  registry_.Stop(made->id);

  ASSERT_TRUE(delete_.Delete(ctx_, made->id, true));
  EXPECT_FALSE(fs::exists(made->directory));
  // Looks at the parent folder, because a staged copy left behind would lie under a different name
  // that the check above cannot see.
  EXPECT_TRUE(fs::is_empty(root_ + "/instances")) << "no staged folder stays";
  auto events = events_.Events();
  EXPECT_EQ(events.back().name, "instance:deleted");
  // The payload is the id alone, unlike the created event, which carries the instance's fields.
  EXPECT_EQ(events.back().payload, (base::json::Json{{"id", made->id}}));
  EXPECT_EQ(errs::CodeOf(rows_.GetInstance(ctx_, made->id).error()),
            "INSTANCE_NOT_FOUND");
}

// With false as the last argument only the record goes. The folder stays with its marker, but the
// session keys are taken out of its settings.
TEST_F(InstancesTest, DeleteWithoutFilesKeepsTheFolderAndStripsKeys) {
  auto made = Create(Input("a"));
  ASSERT_TRUE(made);
  std::string settings_path = made->directory + "/clientsettings.json";
  WriteFile(settings_path, R"({"stringsettings": {"sessionkey": "s"}})");
  ASSERT_TRUE(delete_.Delete(ctx_, made->id, false));
  EXPECT_EQ(ReadFile(made->directory + "/.kestrune-instance"), made->id);
  EXPECT_EQ(ReadFile(settings_path), "{\n  \"stringsettings\": {}\n}\n");
}

// The clone gets its own folder, marker and mod records. Launch arguments carry over, but
// environment variables do not.
TEST_F(InstancesTest, CloneCopiesFilesAndModsButNoEnvironment) {
  CreateInput input = Input("source");
  input.environment_variables = {{"FOO", "bar"}};
  input.launch_arguments = {"--x"};
  auto source = Create(input);
  ASSERT_TRUE(source);
  WriteFile(source->directory + "/Mods/a.zip", "mod");
  mods::InstalledMod mod;
  mod.id = "m1";
  mod.instance_id = source->id;
  mod.name = "A";
  mod.file_name = "a.zip";
  // An absolute path into the source folder. Copied as it stands, it would tie the clone's mod
  // record to the source's file.
  mod.file_path = source->directory + "/Mods/a.zip";
  ASSERT_TRUE(mod_rows_.SaveMod(ctx_, mod));

  auto clone = clone_.Clone(ctx_, source->id, "copy");
  ASSERT_TRUE(clone) << clone.error().Text();
  EXPECT_TRUE(clone->environment_variables.empty());
  EXPECT_EQ(clone->launch_arguments, std::vector<std::string>{"--x"});
  EXPECT_EQ(ReadFile(clone->directory + "/Mods/a.zip"), "mod");
  EXPECT_EQ(ReadFile(clone->directory + "/.kestrune-instance"), clone->id);
  auto mods = mod_rows_.ListMods(ctx_, clone->id);
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->size(), 1u);
  // The mod record needs a new id, and its path has to point into the clone's folder.
  EXPECT_NE((*mods)[0].id, "m1");
  EXPECT_EQ((*mods)[0].file_path, clone->directory + "/Mods/a.zip");

  // A link could lead out of the folder, so the clone is refused as a whole instead of following
  // or skipping it.
  fs::create_symlink("/etc/hostname", source->directory + "/planted");
  size_t records = rows_.ListInstances(ctx_)->size();
  auto failed = clone_.Clone(ctx_, source->id, "broken");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "instance directory contains a symbolic link and cannot be cloned");
  EXPECT_EQ(rows_.ListInstances(ctx_)->size(), records);
  // ids_ is the number drawn last, by whichever service, so this is the path a folder for the
  // latest id would have.
  EXPECT_FALSE(fs::exists(root_ + "/instances/id" + std::to_string(ids_)));
}

class FixedSpace final : public instances::MigrationDiskSpace {
 public:
  // One tebibyte by default, so space plays no part unless a test lowers it. The path asked about
  // is ignored.
  int64_t available = int64_t{1} << 40;
  base::Result<int64_t> Available(const std::string&) const override {
    return available;
  }
};

// The import over the real creation, store and folders, with the operations
// manager over an in-memory history and a worker root the test can cancel.
class DataImportTest : public InstancesTest {
 protected:
  // The source holds ten files to import, eight worlds of 100 bytes, a mod and the settings, and
  // three to leave out: a cache file, a log and an instance marker.
  void SetUp() override {
    InstancesTest::SetUp();
    for (int i = 0; i < 8; ++i) {
      WriteFile(Source() + "/Saves/w" + std::to_string(i),
                std::string(100, 'w'));
    }
    WriteFile(Source() + "/Mods/a.zip", "mod");
    // lang is there to show that only the session key is removed and other settings survive.
    WriteFile(Source() + "/clientsettings.json",
              R"({"stringsettings": {"sessionkey": "s", "lang": "en"}})");
    ::chmod((Source() + "/Mods/a.zip").c_str(), 0640);
    WriteFile(Source() + "/Cache/c", "cache");
    WriteFile(Source() + "/Logs/client.log", "Game Version: 1.20.4");
    WriteFile(Source() + "/Saves/.kestrune-instance", "marker");
  }

  // Beside the data folder, as the stock game keeps it.
  std::string Source() const { return stock_.path() + "/VintagestoryData"; }

  instances::MigrationImportRequest Request() const {
    return {.source_path = Source(),
            .name = "Imported",
            .description = "",
            .game_version_id = "1.20.4"};
  }

  // The finished operation of a started import.
  operations::Operation Finish(const operations::Operation& started) {
    base::Status waited = manager_.Wait(ctx_, started.id);
    (void)waited;
    // Joining the worker threads makes sure that none is still publishing events or touching files
    // when the test looks at them.
    owner_.JoinAll();
    auto stored = history_.ListOperations(ctx_, -1);
    EXPECT_TRUE(stored);
    for (const operations::Operation& op : *stored) {
      if (op.id == started.id) return op;
    }
    ADD_FAILURE() << "no operation " << started.id;
    return {};
  }

  // Drops the other events, because the creation service publishes its instance events to the same
  // recorder.
  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const auto& e : events_.Events()) {
      if (e.name.starts_with("operation:")) names.push_back(e.name);
    }
    return names;
  }

  // The order matters here too: owner_ takes its context from workers_root_, and manager_ refers
  // to history_ and owner_. Being declared later, manager_ is destroyed before them.
  testsupport::TextTempDir stock_;
  std::pair<base::Context, base::CancelFunc> workers_root_ =
      base::Context::WithCancel(base::Context::Background());
  operations::MemoryRepository history_;
  operations::ThreadOwner owner_{workers_root_.first};
  operations::Manager manager_{history_, owner_, &events_};
  FixedSpace space_;
  std::function<void()> after_step_;
  dirs::MigrationStorage migration_storage_{
      platform::filesystem::SanitizeClientSettings, [this] {
        // Checked first, because calling an empty std::function throws. It is looked up at each
        // step, so a test can set the hook after construction.
        if (after_step_) after_step_();
      }};
  instances::MigrationService import_{instances::MigrationService::Ports{
      .storage = &migration_storage_,
      .disk_space = &space_,
      .creator =
          [this](const base::Context& ctx, CreateInput input,
                 const instances::PrepareFunc& prepare) {
            // The import passes its own work in as prepare, so a failure or cancellation there is
            // undone by the creation service's rollback.
            return create_.CreatePrepared(ctx, std::move(input), prepare);
          },
      .operations = &manager_,
      .reconcile = {},
      .now = [this] { return Clock(); },
      .new_id = [this] { return "op" + std::to_string(++ids_); },
      .data_root = root_,
  }};
};

// Follows one import from start to finish and checks the copy, the untouched source and the
// events.
TEST_F(DataImportTest, ImportsAllButCachesLogsAndMarkersWithProgressPerFile) {
  struct stat before;
  ASSERT_EQ(::stat((Source() + "/Mods/a.zip").c_str(), &before), 0);
  auto started = import_.Start(ctx_, Request());
  ASSERT_TRUE(started) << started.error().Text();
  // The returned value is a snapshot from before the work began, so it stays queued however fast
  // the import runs.
  EXPECT_EQ(started->status, "queued");
  EXPECT_EQ(started->type, "existing_data_import");
  operations::Operation done = Finish(*started);
  EXPECT_EQ(done.status, "completed") << done.error_message.value_or("");
  EXPECT_EQ(done.progress, 1.0);
  // The finished operation leads to the new instance through its resource id.
  ASSERT_TRUE(done.resource_id);
  auto instance = rows_.GetInstance(ctx_, *done.resource_id);
  ASSERT_TRUE(instance) << instance.error().Text();
  const std::string& dir = instance->directory;
  EXPECT_EQ(ReadFile(dir + "/Mods/a.zip"), "mod");
  // Permission bits are carried over from the source, where they were set to 0640.
  EXPECT_EQ(ModeOf(dir + "/Mods/a.zip"), 0640u);
  EXPECT_EQ(ReadFile(dir + "/clientsettings.json"),
            "{\n  \"stringsettings\": {\n    \"lang\": \"en\"\n  }\n}\n");
  EXPECT_FALSE(fs::exists(dir + "/Cache"));
  // Only the log file is checked, because the Logs folder itself belongs to the layout of every
  // new instance.
  EXPECT_FALSE(fs::exists(dir + "/Logs/client.log"));
  EXPECT_FALSE(fs::exists(dir + "/Saves/.kestrune-instance"));
  // The marker names the new instance; the source's marker was neither copied nor allowed to
  // replace it.
  EXPECT_EQ(ReadFile(dir + "/.kestrune-instance"), instance->id);
  struct stat after;
  ASSERT_EQ(::stat((Source() + "/Mods/a.zip").c_str(), &after), 0);
  // Seconds and nanoseconds together show that the source file was not rewritten.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  // 8 worlds, one mod and the settings: ten files, one progress each.
  std::vector<base::json::Json> progress;
  for (const auto& e : events_.Events()) {
    if (e.name == "operation:progress") progress.push_back(e.payload);
  }
  ASSERT_EQ(progress.size(), 10u);
  // Index 2 is the third file, so the counts read 3 of 10. Both are sent as strings, not as
  // numbers.
  EXPECT_EQ(progress[2]["titleParams"],
            (base::json::Json{{"files", "3"}, {"totalFiles", "10"}}));
  std::vector<std::string> names = EventNames();
  EXPECT_EQ(names.front(), "operation:created");
  EXPECT_EQ(names[1], "operation:updated");
  EXPECT_EQ(names.back(), "operation:completed");
}

// Each case arranges one obstacle, runs a full import and expects neither a record nor a folder
// afterwards.
TEST_F(DataImportTest, FailuresAndCancellationLeaveNoInstance) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string status;
    std::string message;
  };
  auto candidate = import_.Inspect(Source());
  ASSERT_TRUE(candidate);
  // The import asks for the size of the data plus 64 MiB. The first case offers one byte less than
  // that.
  const int64_t margin = 64LL * 1024 * 1024;
  std::vector<Case> cases = {
      {"one byte short",
       [&] { space_.available = candidate->total_bytes + margin - 1; },
       "failed",
       "VALIDATION_ERROR: Not enough free disk space to import the data"},
      {"a file grows",
       [&] {
         // Grows the source of the copy under way.
         after_step_ = [this, grown = false]() mutable {
           for (const auto& e : fs::directory_iterator(root_ + "/instances")) {
             if (grown || !fs::exists(e.path() / "Saves/w0")) continue;
             std::ofstream(Source() + "/Saves/w0", std::ios::app) << "more";
             grown = true;
           }
         };
       },
       "failed", "source file changed during import"},
      {"cancelled", [&] { after_step_ = [this] { workers_root_.second(); }; },
       "cancelled", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto started = import_.Start(ctx_, Request());
    ASSERT_TRUE(started) << started.error().Text();
    operations::Operation done = Finish(*started);
    EXPECT_EQ(done.status, c.status);
    // A cancelled import is not an error, so the case has no message and the error fields are not
    // compared.
    if (!c.message.empty()) {
      EXPECT_EQ(done.error_code, "VALIDATION_ERROR");
      EXPECT_EQ(done.error_message, c.message);
    }
    // Events pile up over the cases, so only the last one is looked at. A cancellation ends with a
    // plain update, not with an event of its own.
    EXPECT_EQ(EventNames().back(),
              c.status == "failed" ? "operation:failed" : "operation:updated");
    EXPECT_TRUE(rows_.ListInstances(ctx_)->empty());
    // The parent folder may not exist at all when an import stops before any folder is made, so
    // both states count as clean.
    EXPECT_TRUE(!fs::exists(root_ + "/instances") ||
                fs::is_empty(root_ + "/instances"));
    // Puts space and hook back to their defaults, so that one case does not affect the next.
    space_.available = int64_t{1} << 40;
    after_step_ = nullptr;
  }
}

// The counterpart to the case that is one byte short: data size plus 64 MiB, to the byte, has to
// pass.
TEST_F(DataImportTest, ExactlyTheMarginOfFreeSpaceIsEnough) {
  // Written before Inspect, so that the measured size includes this version of the file.
  WriteFile(Source() + "/clientsettings.json", "{not json");
  auto candidate = import_.Inspect(Source());
  ASSERT_TRUE(candidate);
  space_.available = candidate->total_bytes + 64LL * 1024 * 1024;
  auto started = import_.Start(ctx_, Request());
  ASSERT_TRUE(started);
  operations::Operation done = Finish(*started);
  EXPECT_EQ(done.status, "completed") << done.error_message.value_or("");
  auto instance = rows_.GetInstance(ctx_, *done.resource_id);
  ASSERT_TRUE(instance);
  // Settings that cannot be parsed cannot have their session key removed either, so the file is
  // dropped while the import still completes.
  EXPECT_FALSE(fs::exists(instance->directory + "/clientsettings.json"))
      << "malformed settings are left out";

  instances::MigrationImportRequest blank = Request();
  // Spaces alone count as empty, for the source as well as for the version below. Both are refused
  // by Start itself, not later by the operation.
  blank.source_path = "  ";
  EXPECT_EQ(import_.Start(ctx_, blank).error().Text(),
            "VALIDATION_ERROR: Select a Vintage Story data directory");
  instances::MigrationImportRequest versionless = Request();
  versionless.game_version_id = " ";
  EXPECT_EQ(import_.Start(ctx_, versionless).error().Text(),
            "VALIDATION_ERROR: Select an installed game version");
}

}  // namespace
}  // namespace kestrune::app
