// Catalog mod downloads with their dependencies, installed into instances,
// over the real manager, library, rows and mod folders against the
// loopback mod database.
#include <thread>

#include "internal/app/mod_downloads_testing.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
namespace fake = testkit::fake;
using testkit::Release;
using Serving = testkit::fake::Serving;

// Catalog mods are added before Start and requests come after it, while instances may also be
// added later, as the cancel test does. Instance "i" comes with the base fixture.
class CatalogDownloadsTest : public testkit::ModDownloadsTest {
 protected:
  // A (mod 1) needs b at least 1.0 and c in any version; the game needs
  // no download.
  void AddAbc() {
    // The capital and the trailing space in "Game " are deliberate input: the dependency must
    // still be taken for the game, or resolving it would fail the download.
    AddMod(1, "a",
           {Release("101", "a", "1.0.0",
                    {{"b", ">=1.0"}, {"c", "*"}, {"Game ", ""}})});
    AddMod(2, "b", {Release("201", "b", "1.0.0")});
    AddMod(3, "c", {Release("301", "c", "2.0.0")});
  }

  // Folds success into "ok", so a failed comparison prints the real error text instead of a bare
  // true or false.
  std::string ErrorOf(const mods::ModTaskOutcome& out) {
    return out.error ? out.error.Text() : "ok";
  }

  // Returns copies in the order of publishing. The result is empty when nothing matches, so a
  // caller that indexes it relies on the event having been published.
  std::vector<events::RecordedEvent> Named(std::string_view name) {
    std::vector<events::RecordedEvent> out;
    for (const events::RecordedEvent& e : events_.Events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }
};

TEST_F(CatalogDownloadsTest, InstallsAModWithItsDependencies) {
  AddAbc();
  Start();
  mods::ModTaskOutcome out = Download("1");
  ASSERT_EQ(ErrorOf(out), "ok");
  ASSERT_EQ(out.value.installations.size(), 1u);
  EXPECT_TRUE(out.value.installations[0].installed);
  EXPECT_EQ(out.value.installations[0].message, "Installed");
  EXPECT_EQ(out.value.downloaded.version_id, "101");
  // The requested mod counts too: A, b and c were all transferred by this task.
  EXPECT_EQ(out.value.downloaded_now.size(), 3u);
  EXPECT_EQ(
      Files(Dir() + "/Mods"),
      (std::vector<std::string>{"a-1.0.0.zip", "b-1.0.0.zip", "c-2.0.0.zip"}));
  EXPECT_EQ(Sources(), (std::vector<std::string>{"moddb:1:101", "moddb:2:201",
                                                 "moddb:3:301"}));
  // The library keeps a release under mod ID, then release ID, so b's file is in /2/201.
  for (const char* folder : {"/1/101", "/2/201", "/3/301"}) {
    EXPECT_TRUE(fs::is_directory(Library() + folder)) << folder;
  }

  // Each mod's "downloading" events come between its "preparing" and
  // whatever follows.
  std::vector<std::string> collapsed;
  // Progress can be reported many times within a phase, and how often is not fixed. Runs of equal
  // entries shrink to one: downloading, downloading, resolving becomes downloading, resolving.
  for (std::string& e : TaskEvents()) {
    if (collapsed.empty() || collapsed.back() != e) {
      collapsed.push_back(std::move(e));
    }
  }
  // A is transferred first, then its dependencies one after another in the order its release lists
  // them. The game gets no "resolving" entry.
  EXPECT_EQ(collapsed, (std::vector<std::string>{
                           "preparing Preparing download",
                           "downloading Downloading A",
                           "resolving Resolving dependency b for A",
                           "preparing Preparing download",
                           "downloading Downloading B",
                           "resolving Resolving dependency c for A",
                           "preparing Preparing download",
                           "downloading Downloading C",
                           "complete Installation complete",
                       }));
  const std::vector<std::string> names = events_.Names();
  // The change event closes the task, directly after the last progress event, so a listener that
  // reloads on it finds the task finished.
  EXPECT_EQ(names.back(), mods::kDownloadsChangedEvent);
  EXPECT_EQ(names[names.size() - 2], mods::kTaskProgressEvent);
  const events::Payload changed =
      Named(mods::kDownloadsChangedEvent)[0].payload;
  EXPECT_EQ(changed["modId"], "1");
  // Here the requested mod is left out: downloaded_now has three entries, this list has the two
  // dependencies.
  ASSERT_EQ(changed["downloadedDependencies"].size(), 2u);
  EXPECT_EQ(changed["downloadedDependencies"][0]["name"], "B");
  EXPECT_EQ(changed["downloadedDependencies"][1]["name"], "C");
  EXPECT_EQ(Named("mod:installed").size(), 3u);

  // Asking again succeeds without any transfer, as the library and the instance already have all
  // three. The total below therefore stays at 3.
  mods::ModTaskOutcome again = Download("1");
  ASSERT_EQ(ErrorOf(again), "ok");
  EXPECT_EQ(again.value.installations[0].message, "Already installed");
  EXPECT_TRUE(again.value.downloaded_now.empty());
  EXPECT_EQ(moddb_.TotalTransfers(), 3);
}

TEST_F(CatalogDownloadsTest, RefusalsWriteNothing) {
  AddInstance("old", "Old", "1.20.5");
  AddMod(1, "a", {Release("101", "a", "1.0.0")});
  fake::FakeRelease plain = Release("401", "p", "1.0.0");
  // Plain http is refused even for a loopback address, before any connection is tried.
  plain.url = "http://127.0.0.1:1/p.zip";
  AddMod(4, "p", {plain});
  fake::FakeRelease shouting = Release("501", "s", "1.0.0");
  // The upper-case scheme gets the same refusal as plain http.
  shouting.url = "HTTPS://127.0.0.1:1/s.zip";
  AddMod(5, "s", {shouting});
  Start();
  // Held by another operation: only the request that locks it sees that.
  auto held = registry_.Lock("old", "snapshot-reservation");
  ASSERT_TRUE(held);
  // A function rather than a lock taken here, because "i" must be free for the cases that do not
  // set hold_i.
  auto held_i = [&] { return registry_.Lock("i", "snapshot-reservation"); };

  struct Case {
    mods::DownloadModRequest request;
    bool hold_i;
    std::string want;
  };
  const Case cases[] = {
      {{.mod_id = "1", .instance_ids = {"old"}},
       false,
       "MOD_INCOMPATIBLE: A does not list support for Vintage Story 1.20.5"},
      {{.mod_id = "1", .instance_ids = {"old"}, .download_only = true},
       false,
       "MOD_INCOMPATIBLE: A does not list support for Vintage Story 1.20.5"},
      {{.mod_id = "4", .instance_ids = {"i"}},
       false,
       "INVALID_MOD_FILE: The catalog returned an unsafe download URL"},
      {{.mod_id = "5", .instance_ids = {"i"}},
       false,
       "INVALID_MOD_FILE: The catalog returned an unsafe download URL"},
      {{.mod_id = "1", .version_id = "999", .instance_ids = {"i"}},
       false,
       "MOD_VERSION_NOT_FOUND: Mod version not found"},
      {{.mod_id = "1", .instance_ids = {"i"}},
       true,
       "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this "
       "instance to finish"},
  };
  for (const Case& c : cases) {
    // Holds the release function for this one case. It has to be called before the next round, or
    // later requests for "i" would meet the lock as well.
    std::optional<mutations::InstanceReservations::ReleaseFunc> lock;
    if (c.hold_i) lock = *held_i();
    mods::ModTaskOutcome out = Catalog().DownloadCatalogMod(ctx_, c.request);
    if (lock) (*lock)();
    EXPECT_EQ(ErrorOf(out), c.want);
    // An empty task ID means the request was turned down before a task existed, so there is
    // nothing to follow or cancel.
    EXPECT_TRUE(out.value.task_id.empty()) << c.want;
  }
  (*held)();
  EXPECT_EQ(moddb_.TotalTransfers(), 0);
  EXPECT_EQ(Files(Library()), std::vector<std::string>{});
  EXPECT_EQ(Files(Dir() + "/Mods"), std::vector<std::string>{});
  EXPECT_EQ(Sources(), std::vector<std::string>{});
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(CatalogDownloadsTest, HostileReleasesStayInTheirPlace) {
  struct Case {
    std::string file_name;
    std::string body;
    Serving serving;
    std::string want;  // the error, or where the file lands
    bool fails;
  };
  const std::string zip = testkit::ModZip("h", "1.0.0");
  // Folder parts of a served name are dropped and the last part is kept: "../../evil.zip" lands as
  // "evil.zip". A name that is empty or of an unsupported type is refused, even though its body is
  // a proper archive.
  const Case cases[] = {
      {"../../evil.zip", zip, Serving::kWhole, "evil.zip", false},
      {"a/b.zip", zip, Serving::kWhole, "b.zip", false},
      {".kestrune-instance", zip, Serving::kWhole,
       "INVALID_MOD_FILE: Unsupported mod file type", true},
      {"", zip, Serving::kWhole, "INVALID_MOD_FILE: Invalid mod file name",
       true},
      {"cut.zip", zip + std::string(100000, 'x'), Serving::kCut,
       "DOWNLOAD_FAILED: Could not download the mod", true},
      {"huge.zip", zip, Serving::kAnnouncedTooLarge,
       "DOWNLOAD_FAILED: Could not download the mod", true},
      {"text.zip", std::string(4000, 't'), Serving::kWhole,
       "INVALID_MOD_FILE: The downloaded mod of H is not a zip archive", true},
  };
  // The number is the sole link between a case and its mod, so both loops start at 10 and step in
  // the same order. The first case is mod 10 with release 1000, the second mod 11 with release
  // 1100.
  int64_t number = 10;
  for (const Case& c : cases) {
    moddb_.AddMod({.id = number,
                   .name = "H",
                   .releases = {{.id = std::to_string(number * 100),
                                 .version = "1.0.0",
                                 .game_versions = {"1.21.0"},
                                 .file_name = c.file_name,
                                 .body = c.body,
                                 .serving = c.serving}}});
    ++number;
  }
  // A dependency asked for as "victim" whose archive says otherwise.
  AddMod(1, "a", {Release("101", "a", "1.0.0", {{"victim", "*"}})});
  AddMod(2, "victim", {Release("201", "someoneelse", "1.0.0")});
  Start();
  number = 10;
  for (const Case& c : cases) {
    const std::string id = std::to_string(number);
    mods::ModTaskOutcome out = Download(id);
    if (c.fails) {
      EXPECT_EQ(ErrorOf(out), c.want) << c.file_name;
      // A failed download leaves no file in the mod's library folder, whether it broke off in
      // transfer or was refused afterwards.
      EXPECT_EQ(Files(Library() + "/" + id), std::vector<std::string>{})
          << c.file_name;
    } else {
      EXPECT_EQ(ErrorOf(out), "ok") << c.file_name;
      EXPECT_TRUE(fs::is_regular_file(Library() + "/" + id + "/" +
                                      std::to_string(number * 100) + "/" +
                                      c.want))
          << c.file_name;
      EXPECT_TRUE(fs::is_regular_file(Dir() + "/Mods/" + c.want));
      // All cases declare the same mod, so each must start from an empty instance. Deleting the
      // file leaves its row behind; the listing then drops that row, as the check of Sources below
      // confirms.
      fs::remove(Dir() + "/Mods/" + c.want);
      ASSERT_TRUE(service_->ListMods(ctx_, "i"));
    }
    EXPECT_EQ(Sources(), std::vector<std::string>{}) << c.file_name;
    ++number;
  }
  EXPECT_EQ(ErrorOf(Download("1")),
            "INVALID_MOD_FILE: The downloaded mod declares the mod ID "
            "someoneelse instead of victim");
  // Neither mod reaches the instance: A's own archive is in order, but a refused dependency stops
  // the task before anything is installed.
  EXPECT_EQ(Files(Library() + "/2"), std::vector<std::string>{});
  EXPECT_EQ(Sources(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root_ + "/cache/evil.zip"));
  EXPECT_EQ(Files(Dir()), std::vector<std::string>{});
}

TEST_F(CatalogDownloadsTest, ResolutionFailures) {
  // These two need each other, so the walk goes from a to b and back to a.
  AddMod(1, "a", {Release("101", "a", "1.0.0", {{"b", "*"}})});
  AddMod(2, "b", {Release("201", "b", "1.0.0", {{"a", "*"}})});
  AddMod(3, "x-dependant",
         {Release("301", "x-dependant", "1.0.0", {{"x", "*"}})});
  // The catalog has b at 1.0.0 alone, so the mod is found but no release satisfies >=2.0. That
  // gives a different error from x, which the catalog does not have at all.
  AddMod(4, "needs-new-b",
         {Release("401", "needs-new-b", "1.0.0", {{"b", ">=2.0"}})});
  Start();

  mods::ModTaskOutcome cycle = Download("1", {"i"}, /*download_only=*/true);
  EXPECT_EQ(ErrorOf(cycle),
            "MOD_CATALOG_UNAVAILABLE: Circular dependency detected while "
            "resolving A");
  // Unlike the early refusals, this failure comes while the task is running, so the outcome
  // carries its ID.
  EXPECT_FALSE(cycle.value.task_id.empty());
  ASSERT_EQ(cycle.value.downloaded_now.size(), 2u);
  // Releases transferred before the cycle was noticed stay in the library; the failure does not
  // roll them back.
  EXPECT_TRUE(fs::is_directory(Library() + "/1/101"));
  EXPECT_TRUE(fs::is_directory(Library() + "/2/201"));
  EXPECT_EQ(Phases().back(),
            "failed Circular dependency detected while resolving A");
  EXPECT_TRUE(Named(mods::kDownloadsChangedEvent).empty());

  EXPECT_EQ(ErrorOf(Download("3")),
            "MOD_CATALOG_UNAVAILABLE: Could not resolve required dependency x "
            "for X-DEPENDANT");
  EXPECT_EQ(ErrorOf(Download("4")),
            "MOD_VERSION_NOT_FOUND: No compatible release of dependency B "
            "(>=2.0) was found for NEEDS-NEW-B");
  EXPECT_EQ(Sources(), std::vector<std::string>{});
}

TEST_F(CatalogDownloadsTest,
       ASecondRequestWaitsForNoneAndACancelLeavesNothing) {
  // The transfer stays open until ReleaseHeld, which keeps the first task active for as long as
  // the checks below need it.
  AddMod(1, "a", {Release("101", "a", "1.0.0", {}, Serving::kHeld)});
  Start();
  mods::ModTaskOutcome first;
  // The thread writes to first, so it must not be read before the join further down.
  std::jthread running([&] { first = Download("1"); });
  ASSERT_TRUE(moddb_.WaitForTransfers(1));
  // A started transfer does not prove that the event is recorded. Waiting for it as well makes it
  // certain that front() has something to return.
  ASSERT_TRUE(events_.WaitFor(
      [](const auto& e) { return e.payload.contains("taskId"); }));
  const std::string task =
      events_.Events().front().payload["taskId"].get<std::string>();

  // Into an instance the first task has not locked.
  AddInstance("j", "Spring", "1.21.0");
  // With the instance free, the refusal can only be about the mod itself. It also has to come at
  // once: waiting for the held transfer would hang the test.
  mods::ModTaskOutcome second = Download("1", {"j"});
  EXPECT_EQ(ErrorOf(second),
            "MOD_DOWNLOAD_ALREADY_ACTIVE: This mod is already downloading");
  // The refusal names the task already running, so the caller can follow that one.
  EXPECT_EQ(second.value.task_id, task);

  ASSERT_TRUE(Catalog().CancelModTask(task));
  running.join();
  ASSERT_TRUE(first.error);
  // The outcome holds a general error; the application error inside it carries the retryable flag,
  // so it is looked up and checked for null first.
  const errs::AppError* app = errs::Find(first.error);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Text(), "DOWNLOAD_FAILED: Download cancelled");
  EXPECT_TRUE(app->retryable);
  EXPECT_EQ(Phases().back(), "failed Download cancelled");
  EXPECT_TRUE(Named(mods::kDownloadsChangedEvent).empty());
  EXPECT_EQ(Files(Library()), std::vector<std::string>{});

  moddb_.ReleaseHeld();
  // Success here shows that the cancelled task left neither its claim on the mod nor its lock on
  // "i" behind.
  mods::ModTaskOutcome retry = Download("1");
  EXPECT_EQ(ErrorOf(retry), "ok");
  EXPECT_EQ(Files(Dir() + "/Mods"), std::vector<std::string>{"a-1.0.0.zip"});
}

TEST_F(CatalogDownloadsTest, AnUpgradeReplacesTheFileAndKeepsThePolicy) {
  AddInstance("j", "Spring", "1.21.0");
  // The newer release is listed first. A request without a version takes 102, so 101 has to be
  // asked for by its ID.
  AddMod(1, "a", {Release("102", "a", "1.1.0"), Release("101", "a", "1.0.0")});
  Start();
  ASSERT_EQ(ErrorOf(Catalog().InstallDownloadedMod(ctx_, "1", "101", {"i", "j"},
                                                   false)),
            "ok");
  auto listed = mod_rows_.ListMods(ctx_, "i");
  ASSERT_TRUE(listed);
  mods::InstalledMod old = listed->front();
  old.update_policy = "ignore";
  ASSERT_TRUE(mod_rows_.SaveMod(ctx_, old));

  ASSERT_EQ(ErrorOf(Download("1", {"i"})), "ok");
  listed = mod_rows_.ListMods(ctx_, "i");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().source, "moddb:1:102");
  EXPECT_EQ(listed->front().update_policy, "pinned");
  // The upgrade writes a new row instead of changing the old one, so a mod row's ID does not
  // survive it.
  EXPECT_NE(listed->front().id, old.id);
  EXPECT_EQ(Files(Dir() + "/Mods"), std::vector<std::string>{"a-1.1.0.zip"});
  EXPECT_TRUE(fs::is_directory(Library() + "/1/101"));  // j still has it

  ASSERT_EQ(ErrorOf(Download("1", {"j"})), "ok");
  // A library release lives as long as an instance uses it. With "j" moved to 102 as well, 101 has
  // no user left and its folder goes.
  EXPECT_FALSE(fs::exists(Library() + "/1/101"));
  EXPECT_TRUE(fs::is_directory(Library() + "/1/102"));
}

TEST_F(CatalogDownloadsTest, OnlyAnEnabledCatalogCopyOfADependencyCounts) {
  AddMod(1, "a", {Release("101", "a", "1.0.0", {{"b", ">=1.0"}})});
  AddMod(2, "b", {Release("202", "b", "1.1.0"), Release("201", "b", "1.0.0")});
  AddInstance("local", "Local", "1.21.0");
  Start();
  // The older b already satisfies >=1.0, so the next download has to settle for it instead of
  // fetching 202.
  ASSERT_EQ(
      ErrorOf(Catalog().InstallDownloadedMod(ctx_, "2", "201", {"i"}, false)),
      "ok");
  ASSERT_EQ(ErrorOf(Download("1", {"i"})), "ok");
  EXPECT_EQ(moddb_.Transfers("201"), 1);
  EXPECT_EQ(Named("mod:installed").size(), 2u);  // B, then A alone

  // Disabled, B is installed again: the new release lands enabled in place
  // of the disabled copy.
  auto listed = mod_rows_.ListMods(ctx_, "i");
  ASSERT_TRUE(listed);
  // Both mods are disabled here, but the case is about b. A's file is then deleted and the listing
  // drops its row, leaving the disabled b as the one mod in the instance.
  for (const mods::InstalledMod& m : *listed) {
    ASSERT_TRUE(service_->SetModEnabled(ctx_, m.id, false));
  }
  fs::remove(Dir() + "/ModsDisabled/a-1.0.0.zip");
  ASSERT_TRUE(service_->ListMods(ctx_, "i"));
  ASSERT_EQ(ErrorOf(Download("1", {"i"})), "ok");
  EXPECT_EQ(Files(Dir() + "/Mods"),
            (std::vector<std::string>{"a-1.0.0.zip", "b-1.1.0.zip"}));
  EXPECT_EQ(Files(Dir() + "/ModsDisabled"), std::vector<std::string>{});
  EXPECT_EQ(Sources(),
            (std::vector<std::string>{"moddb:1:101", "moddb:2:202"}));

  // A local copy of B under its own name does not count either.
  fs::copy_file(Library() + "/2/202/b-1.1.0.zip",
                Dir("local") + "/Mods/my-b.zip");
  ASSERT_EQ(ErrorOf(Download("1", {"local"})), "ok");
  EXPECT_EQ(
      Files(Dir("local") + "/Mods"),
      (std::vector<std::string>{"a-1.0.0.zip", "b-1.1.0.zip", "my-b.zip"}));
}

TEST_F(CatalogDownloadsTest, InstallFailuresAreReportedPerInstance) {
  AddInstance("j", "Spring", "1.21.0");
  AddMod(1, "a", {Release("101", "a", "1.0.0")});
  AddMod(3, "c", {Release("301", "c", "1.0.0")});
  Start();
  std::ofstream(Dir("j") + "/Mods/a-1.0.0.zip") << "mine";
  // "j" is named twice but handled once: duplicates fall away and the results keep the order of
  // first mention, j then i.
  mods::ModTaskOutcome out = Download("1", {"j", "i", "j"});
  ASSERT_EQ(ErrorOf(out), "ok");
  ASSERT_EQ(out.value.installations.size(), 2u);
  EXPECT_EQ(out.value.installations[0].instance_id, "j");
  // A failed install is told in the instance's own entry, while the outcome's error stays empty.
  // Callers must look at both.
  EXPECT_FALSE(out.value.installations[0].installed);
  EXPECT_EQ(out.value.installations[0].message,
            "A different mod file with this name already exists in the "
            "instance");
  EXPECT_TRUE(out.value.installations[1].installed);
  // One failed instance is enough for the task to end in the "failed" phase, although "i" got the
  // mod.
  EXPECT_EQ(Phases().back(), "failed Installation failed");
  EXPECT_EQ(testsupport::ReadFile(Dir("j") + "/Mods/a-1.0.0.zip"), "mine");

  // An unknown target does not stop those after it, and the results keep the order of the targets.
  // The third names the release that the first, with no version given, has just installed.
  std::vector<mods::BatchModInstallResult> batch =
      Catalog().DownloadCatalogModsBatch(
          ctx_, {.instance_id = "i",
                 .targets = {{"3", ""}, {"404", ""}, {"3", "301"}}});
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0].error, "");
  EXPECT_EQ(batch[1].error, "MOD_NOT_FOUND: Mod not found");
  EXPECT_EQ(batch[2].error, "");
  EXPECT_EQ(batch[2].result.installations[0].message, "Already installed");
}

// A record that names the very release being installed, with another
// version text, is replaced without the library copy going away: the next
// instance of the same task still installs from it.
TEST_F(CatalogDownloadsTest, ReplacingTheSameReleaseKeepsItsLibraryFile) {
  AddInstance("j", "Spring", "1.21.0");
  AddMod(1, "a", {Release("101", "a", "1.0.0")});
  Start();
  ASSERT_EQ(ErrorOf(Download("1", {"i"})), "ok");
  auto listed = mod_rows_.ListMods(ctx_, "i");
  ASSERT_TRUE(listed);
  mods::InstalledMod renamed = listed->front();
  // With an equal version the install would end as "Already installed". The changed text forces a
  // replacement although the release is still 101.
  renamed.version = "0.9";
  ASSERT_TRUE(mod_rows_.SaveMod(ctx_, renamed));

  // The order matters: replacing the row of "i" comes first, and "j" then needs the library file
  // to copy from.
  mods::ModTaskOutcome out = Download("1", {"i", "j"});
  ASSERT_EQ(ErrorOf(out), "ok");
  ASSERT_EQ(out.value.installations.size(), 2u);
  EXPECT_TRUE(out.value.installations[0].installed);
  EXPECT_TRUE(out.value.installations[1].installed)
      << out.value.installations[1].message;
  EXPECT_TRUE(fs::is_regular_file(Dir("j") + "/Mods/a-1.0.0.zip"));
  EXPECT_TRUE(fs::is_regular_file(Library() + "/1/101/a-1.0.0.zip"));
}

}  // namespace
}  // namespace kestrune::app
