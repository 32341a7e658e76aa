/*
 * Runs CatalogService against in-memory fakes for its repository, catalog, favorites, downloads
 * and gate, with a real ModTaskManager. A test seeds the fakes directly, sets their failure
 * switches where it needs them, calls the service, then checks both the answer and the state left
 * behind in the fakes. Gate counts show whether a begun mutation was also ended, and recorded
 * deletions, saves and requests show what work was done. The backfill tests add a log recorder,
 * since that call reports failures only as warnings. NewestStrictUpgrade is a free function and is
 * tested from a table without the fixture.
 */
#include "internal/mods/catalog_service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "base/log.hpp"
#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::mods {
namespace {

using std::chrono::seconds;

// Times are small offsets from one fixed second, so the integers given to Download alone decide
// which release counts as newer.
base::Time At(int second) {
  return base::Time(seconds(1'700'000'000 + second));
}

ModVersion Version(std::string id, std::string version,
                   std::string type = "stable", int64_t size = 0) {
  return ModVersion{.id = std::move(id),
                    .version = std::move(version),
                    .release_type = std::move(type),
                    .file_size = size};
}

class CatalogServiceTest : public ::testing::Test {
 protected:
  // Writes straight into the fake's entries rather than through Save, so seeding does not raise
  // the `saves` count that the backfill tests check. The reference is to the stored entry, which
  // lets a test adjust a field afterwards, as in `Download("7", "701", 1).tags.reset()`.
  DownloadedMod& Download(std::string mod, std::string release, int at,
                          int64_t size = 0) {
    DownloadedMod m;
    m.schema_version = 1;
    m.mod_id = mod;
    m.version_id = release;
    m.name = "Mod " + mod;
    m.downloaded_version = "1.0.0";
    m.file_size = size;
    m.downloaded_at = At(at);
    // An empty list means the release is known to have no tags. Tests of the backfill reset it to
    // nullopt, which means the tags are unknown.
    m.tags = std::vector<std::string>{};
    return downloads_.entries[testkit::FakeDownloads::Key(mod, release)] = m;
  }
  // A failed ASSERT here leaves only this helper; the calling test records the failure and goes
  // on.
  void Install(std::string instance, std::string id, std::string source,
               std::string name = "m") {
    InstalledMod m;
    m.id = std::move(id);
    m.instance_id = std::move(instance);
    m.name = std::move(name);
    m.version = "1.0.0";
    m.source = std::move(source);
    m.enabled = true;
    ASSERT_TRUE(repository_.SaveMod(ctx_, m).has_value());
  }
  ModSummary& Summary(std::string id) {
    ModSummary s;
    s.id = std::move(id);
    s.name = "Mod " + s.id;
    return catalog_.summaries.emplace_back(std::move(s));
  }
  // The map key is the id given here, while the returned entry can still be edited, so a test can
  // make the catalog answer one id with a record that carries another.
  ModDetails& Details(std::string id, std::vector<ModVersion> versions = {},
                      std::string latest = "") {
    ModDetails d;
    d.id = id;
    d.name = "Mod " + id;
    d.versions = std::move(versions);
    d.latest_version = std::move(latest);
    return catalog_.details[id] = std::move(d);
  }
  // Reads the live entry, so a call made after the service has run sees what it wrote. A release
  // that is absent makes `at` throw.
  const DownloadedMod& Stored(const std::string& mod,
                              const std::string& release) {
    return downloads_.entries.at(testkit::FakeDownloads::Key(mod, release));
  }

  base::Context ctx_ = base::Context::Background();
  testkit::MemoryRepository repository_;
  testkit::FakeCatalog catalog_;
  testkit::MemoryFavorites favorites_;
  testkit::FakeDownloads downloads_;
  mutations::testkit::FakeGate gate_;
  events::RecordingPublisher events_;
  ModTaskManager tasks_{&events_};
  // Declared last because it holds pointers to the members above: they are constructed before it
  // and destroyed after it. The clock and the id source are constant, so nothing in a test depends
  // on the real time.
  CatalogService service_{CatalogService::Ports{
      .repository = &repository_,
      .catalog = &catalog_,
      .favorites = &favorites_,
      .downloads = &downloads_,
      .gate = &gate_,
      .tasks = &tasks_,
      .now = [] { return At(0); },
      .new_id = [] { return std::string("task-1"); },
  }};
};

TEST_F(CatalogServiceTest, SearchMarksTheNewestDownloadAndDetailsEveryOne) {
  repository_.AddInstance({.id = "a", .name = "A"});
  Download("7", "701", 10);       // older, installed
  Download("7", "702", 20, 900);  // newer, only downloaded
  // The install names 701, the older release, so the newest download and the installed one differ.
  // That difference is what tells the search marks from the details marks.
  Install("a", "m1", ModDbSource("7", "701"));
  Summary("7");
  Summary("8");
  catalog_.search_result.items = catalog_.summaries;
  catalog_.search_result.total_items = 2;
  Details("7", {Version("701", "1.0.0", "stable", 500),
                Version("702", "1.1.0", "stable", 600)});

  base::Result<ModSearchResult> found = service_.SearchMods(ctx_, {});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->total_items, 2);
  EXPECT_TRUE(found->items[0].is_downloaded);
  // Search judges mod 7 by its newest download alone. That is 702, which no instance uses, so the
  // installed 701 does not count here, though it does in the details below.
  EXPECT_FALSE(found->items[0].is_installed);
  EXPECT_FALSE(found->items[1].is_downloaded);

  base::Result<ModDetails> details = service_.GetCatalogMod(ctx_, "7");
  ASSERT_TRUE(details.has_value());
  EXPECT_TRUE(details->is_downloaded);
  EXPECT_TRUE(details->is_installed);
  EXPECT_EQ(details->versions[0].file_size, 500);  // stored size 0
  // The stored size 900 replaces the catalog's 600, whereas a stored size of 0 above left the
  // catalog's 500 in place.
  EXPECT_EQ(details->versions[1].file_size, 900);

  // A library that cannot be read leaves the answers unmarked.
  downloads_.fail_list = true;
  found = service_.SearchMods(ctx_, {});
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->items[0].is_downloaded);
  // Losing the library only costs the marks, but losing the catalog leaves nothing to answer with,
  // so the search fails.
  catalog_.offline = true;
  EXPECT_EQ(errs::CodeOf(service_.SearchMods(ctx_, {}).error()),
            errs::kModCatalogUnavailable);
}

TEST_F(CatalogServiceTest, FavoritesAreStoredUnderTheCatalogsOwnId) {
  Details("7");
  // The catalog answers "seven" with a record whose own id is "7", so the favorite must be stored
  // under the id in the reply and not the one that was asked for.
  catalog_.details["seven"] = catalog_.details["7"];
  Details("blank").id = "  ";
  struct Case {
    const char* given;
    const char* error;  // empty: stored as "7"
  };
  const Case cases[] = {
      {" 7 ", ""},
      {"seven", ""},
      {"   ", "VALIDATION_ERROR: Mod ID must not be empty"},
      {"blank", "VALIDATION_ERROR: Catalog returned an empty mod ID"},
      {"404", "no such mod"},
  };
  for (const Case& c : cases) {
    base::Status set = service_.SetModFavorite(ctx_, c.given, true);
    if (*c.error == '\0') {
      EXPECT_TRUE(set.has_value()) << c.given;
    } else {
      EXPECT_EQ(set.error().Text(), c.error) << c.given;
    }
  }
  // Both " 7 " and "seven" were accepted, yet they leave a single entry because they resolve to
  // the same id.
  EXPECT_EQ(*service_.ListFavoriteModIds(ctx_), std::vector<std::string>{"7"});

  catalog_.offline = true;
  // Clearing a favorite works while the catalog is offline, so a mod can be dropped even when it
  // cannot be looked up. The given id is still trimmed, or " 7 " would not match the stored "7".
  EXPECT_TRUE(service_.SetModFavorite(ctx_, " 7 ", false).has_value());
  EXPECT_TRUE(service_.ListFavoriteModIds(ctx_)->empty());

  // Clearing needs no catalog, but it is still a write and so must get through the gate.
  gate_.refuse = true;
  EXPECT_EQ(errs::CodeOf(service_.SetModFavorite(ctx_, "7", false).error()),
            errs::kDataFolderBusy);
}

TEST_F(CatalogServiceTest, FavoriteModsAreTheOnesTheCatalogStillLists) {
  EXPECT_TRUE(service_.ListFavoriteMods(ctx_)->empty());
  // With no favorites the answer is known to be empty, so the catalog is not asked at all.
  EXPECT_EQ(catalog_.list_requests, 0);

  Summary("5");
  Summary("7");
  Download("7", "701", 1);
  ASSERT_TRUE(favorites_.SetModFavorite(ctx_, "7", true).has_value());
  // Written to the store directly, because SetModFavorite on the service would look "99" up in the
  // catalog, which does not know it.
  ASSERT_TRUE(favorites_.SetModFavorite(ctx_, "99", true).has_value());
  base::Result<std::vector<ModSummary>> listed =
      service_.ListFavoriteMods(ctx_);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "7");
  EXPECT_TRUE((*listed)[0].is_downloaded);
  // The favorite that the catalog no longer lists is left out of the mods but stays stored.
  EXPECT_EQ(*service_.ListFavoriteModIds(ctx_),
            (std::vector<std::string>{"7", "99"}));
  // A catalog failure is reported as an error, so it cannot be mistaken for having no favorites.
  catalog_.fail_list = true;
  EXPECT_FALSE(service_.ListFavoriteMods(ctx_).has_value());
}

TEST_F(CatalogServiceTest, TheLibraryListsTheInstancesUsingEachRelease) {
  repository_.AddInstance({.id = "b", .name = "B"});
  repository_.AddInstance({.id = "a", .name = "A"});
  Download("7", "701", 10);
  Download("8", "801", 20);
  Download("12", "1", 5);
  Install("a", "m1", ModDbSource("7", "701"));
  Install("b", "m2", ModDbSource("7", "701"));
  Install("a", "m3", "local");
  // This source has two parts instead of three, so it names no release and the download of mod 12
  // stays without instances.
  Install("a", "m4", "moddb:12");
  base::Result<std::vector<DownloadedMod>> library =
      service_.ListDownloadedMods(ctx_);
  ASSERT_TRUE(library.has_value());
  ASSERT_EQ(library->size(), 3u);
  EXPECT_EQ((*library)[0].mod_id, "8");  // latest download first
  EXPECT_TRUE((*library)[0].installed_instances.empty());
  const DownloadedMod& used = (*library)[1];
  ASSERT_EQ(used.installed_instances.size(), 2u);
  // The instances come in the order they were added, B before A, and not sorted by name.
  EXPECT_EQ(used.installed_instances[0].instance_name, "B");
  EXPECT_EQ(used.installed_instances[1].instance_name, "A");
  EXPECT_TRUE((*library)[2].installed_instances.empty());
}

TEST(NewestStrictUpgradeTest, PicksTheUpgradeToOffer) {
  struct Case {
    const char* name;
    std::string current;
    std::string latest;
    std::vector<ModVersion> versions;
    // nullopt means that no upgrade is offered.
    std::optional<std::string> want_version;
    // Empty as well when the offered version is not among the listed releases, since there is then
    // no release id to give.
    std::string want_id;
  };
  // In the third row the latest, 2.0.0-rc.1, is passed over because 1.0.0 is a stable install, and
  // of the stable releases 1.5.0 beats 1.2.0. In the fourth the install is itself a prerelease, so
  // 2.0.0-rc.1 is taken over 1.5.0. In the sixth "1.2" and "1.2.0" compare as equal, so list order
  // decides.
  const Case cases[] = {
      {"latest is a listed stable upgrade",
       "1.1.0",
       "1.2.0",
       {Version("12", "1.2.0"), Version("11", "1.1.0")},
       "1.2.0",
       "12"},
      {"already at the latest",
       "1.2.0",
       "1.2.0",
       {Version("12", "1.2.0")},
       std::nullopt,
       ""},
      {"a prerelease latest falls back to the newest stable",
       "1.0.0",
       "2.0.0-rc.1",
       {Version("20", "2.0.0-rc.1", "beta"), Version("15", "1.5.0"),
        Version("12", "1.2.0")},
       "1.5.0",
       "15"},
      {"a prerelease install takes a newer prerelease",
       "1.0.0-rc.1",
       "2.0.0-rc.1",
       {Version("20", "2.0.0-rc.1", "beta"), Version("15", "1.5.0")},
       "2.0.0-rc.1",
       "20"},
      {"an unlisted latest is offered by version alone",
       "1.0.0",
       "1.3.0",
       {Version("12", "1.2.0")},
       "1.3.0",
       ""},
      {"of equal versions the first listed wins",
       "1.0.0",
       "",
       {Version("a", "1.2"), Version("b", "1.2.0")},
       "1.2",
       "a"},
      {"no current version is never upgraded",
       "",
       "1.2.0",
       {Version("12", "1.2.0")},
       std::nullopt,
       ""},
  };
  for (const Case& c : cases) {
    ModDetails details;
    details.latest_version = c.latest;
    details.versions = c.versions;
    std::optional<ModVersion> got = NewestStrictUpgrade(c.current, details);
    // Stops the test on a mismatch, so `*c.want_version` below is read only when a version is
    // expected.
    ASSERT_EQ(got.has_value(), c.want_version.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->version, *c.want_version) << c.name;
      EXPECT_EQ(got->id, c.want_id) << c.name;
    }
  }
}

TEST_F(CatalogServiceTest, CheckModUpdatesMarksEveryReleaseOfTheMod) {
  Download("7", "701", 1).downloaded_version = "1.1.0";
  Download("7", "702", 2).downloaded_version = "1.2.0";
  Download("8", "801", 3).downloaded_version = "0.1.0";
  Details("7", {Version("702", "1.2.0"), Version("701", "1.1.0")}, "1.2.0");
  base::Result<std::vector<DownloadedMod>> library =
      service_.CheckModUpdates(ctx_, "7");
  ASSERT_TRUE(library.has_value());
  // The whole library comes back, including mod 8, though only the releases of mod 7 were checked.
  EXPECT_EQ(library->size(), 3u);
  EXPECT_TRUE(Stored("7", "701").update_available);
  EXPECT_EQ(Stored("7", "701").latest_version, "1.2.0");
  // Each release is compared by its own downloaded version: 1.1.0 is behind 1.2.0 and is flagged,
  // while 702 is already at 1.2.0. Both still record the latest version.
  EXPECT_FALSE(Stored("7", "702").update_available);
  EXPECT_EQ(Stored("7", "702").latest_version, "1.2.0");
  EXPECT_EQ(Stored("8", "801").latest_version, "");
  EXPECT_EQ(gate_.Begun(), gate_.Ended());

  gate_.refuse = true;
  EXPECT_EQ(errs::CodeOf(service_.CheckModUpdates(ctx_, "7").error()),
            errs::kDataFolderBusy);
}

TEST_F(CatalogServiceTest, CleanupSparesUsedAndDownloadingReleases) {
  repository_.AddInstance({.id = "a", .name = "A"});
  EXPECT_EQ(service_.RemoveUnusedDownloadedMods(ctx_)->removed_count, 0);
  EXPECT_EQ(service_.RemoveUnusedDownloadedMods(ctx_)->freed_bytes, 0);

  Download("7", "701", 1, 100);   // installed
  Download("7", "702", 2, 10);    // another release of an installed mod
  Download("8", "801", 3, 5);     // nothing names it
  Download("9", "901", 4, 1000);  // a task holds it
  Install("a", "m1", ModDbSource("7", "701"));
  // The task is begun but not finished, so 901 counts as in use although no instance names it. Its
  // 1000 bytes would stand out in the totals if it were swept up.
  ASSERT_FALSE(tasks_.Begin(ctx_, "t1", "9", "901").error);

  base::Result<DownloadedModCleanupResult> preview =
      service_.PreviewUnusedDownloadedMods(ctx_);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->removed_count, 2);
  // 10 bytes for 7:702 plus 5 for 8:801. Use is judged per release, so 702 goes even though 701 of
  // the same mod is installed.
  EXPECT_EQ(preview->freed_bytes, 15);
  // The preview reports the totals of the removal below without deleting anything.
  EXPECT_TRUE(downloads_.deleted.empty());

  base::Result<DownloadedModCleanupResult> removed =
      service_.RemoveUnusedDownloadedMods(ctx_);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->removed_count, 2);
  EXPECT_EQ(removed->freed_bytes, 15);
  EXPECT_EQ(downloads_.deleted, (std::vector<std::string>{"7:702", "8:801"}));
  EXPECT_EQ(gate_.Begun(), gate_.Ended());
}

TEST_F(CatalogServiceTest, AFailedDeletionEndsTheCleanupAndEarlierOnesStand) {
  Download("7", "701", 1, 100);
  Download("8", "801", 2, 5);
  Download("9", "901", 3, 1);
  downloads_.fail_deletes_of = "8";
  base::Result<DownloadedModCleanupResult> removed =
      service_.RemoveUnusedDownloadedMods(ctx_);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().Text(), "disk full");
  // The deletion of 7:701 is not undone, and 9:901 is not tried after the failure on 8.
  EXPECT_EQ(downloads_.deleted, std::vector<std::string>{"7:701"});
  // The gate must be ended on the error path too.
  EXPECT_EQ(gate_.Begun(), gate_.Ended());
}

TEST_F(CatalogServiceTest, CleanupOfGivenReleasesRemovesEachUnusedOneOnce) {
  repository_.AddInstance({.id = "a", .name = "A"});
  // These are copies, so they stay valid as arguments after the fake's entries are deleted.
  DownloadedMod used = Download("7", "701", 1);
  DownloadedMod unused = Download("8", "801", 2);
  Install("a", "m1", ModDbSource("7", "701"));
  ASSERT_TRUE(
      service_.RemoveDownloadedModsIfUnusedLocked(ctx_, {}).has_value());
  // `unused` is passed twice but must be deleted once, and `used` is skipped because instance "a"
  // has it installed.
  ASSERT_TRUE(
      service_.RemoveDownloadedModsIfUnusedLocked(ctx_, {unused, used, unused})
          .has_value());
  EXPECT_EQ(downloads_.deleted, std::vector<std::string>{"8:801"});
  EXPECT_EQ(gate_.Begun(), 0);  // the caller holds the gate
}

TEST_F(CatalogServiceTest, ARemovalIsLoggedOnlyOnceTheReleaseIsGone) {
  testsupport::LogRecorder log;
  downloads_.fail_deletes_of = "8";
  EXPECT_FALSE(service_.RemoveDownloadedMod(ctx_, "8", "801"));
  // The message must follow the deletion, or a failed removal would be logged as done.
  EXPECT_FALSE(log.Contains(base::log::kInfo, "cached mod removed"));
  ASSERT_TRUE(service_.RemoveDownloadedMod(ctx_, "7", "701"));
  EXPECT_TRUE(log.Contains(base::log::kInfo, "cached mod removed"));
  EXPECT_EQ(downloads_.deleted, std::vector<std::string>{"7:701"});
}

class BackfillTest : public CatalogServiceTest {
 protected:
  // Counts warnings whose text is exactly the given message; records of other levels are ignored.
  int Warnings(std::string_view message) const {
    int n = 0;
    for (const base::log::Record& r : log_.Records()) {
      n += r.level == base::log::kWarn && r.message == message;
    }
    return n;
  }
  testsupport::LogRecorder log_;
};

TEST_F(BackfillTest, UnknownTagsAreFilledOnce) {
  Download("7", "701", 1).tags.reset();
  Download("8", "801", 2).tags.reset();
  Download("9", "901", 3);  // known to have none
  Details("7").tags = {"Tech"};
  Details("8");
  // This tag would show up on 9:901 if the backfill asked about a release whose tags are already
  // known.
  Details("9").tags = {"Never"};
  service_.BackfillDownloadedModTags(ctx_);
  EXPECT_EQ(Stored("7", "701").tags, std::vector<std::string>{"Tech"});
  ASSERT_TRUE(Stored("8", "801").tags.has_value());
  // The catalog had no tags for mod 8, and that is stored as an empty list instead of being left
  // unknown. Without this the second run below would ask again.
  EXPECT_TRUE(Stored("8", "801").tags->empty());
  EXPECT_TRUE(Stored("9", "901").tags->empty());
  EXPECT_EQ(catalog_.details_requests, 2);

  service_.BackfillDownloadedModTags(ctx_);
  EXPECT_EQ(catalog_.details_requests, 2);
}

TEST_F(BackfillTest, OfflineEachReleaseWarnsAndStaysUnknown) {
  Download("7", "701", 1).tags.reset();
  Download("7", "702", 2).tags.reset();
  catalog_.offline = true;
  service_.BackfillDownloadedModTags(ctx_);
  // Both releases belong to mod 7, yet each gives its own warning.
  EXPECT_EQ(Warnings("could not fetch catalog tags for a cached mod"), 2);
  // The tags stay unknown rather than empty, so a later backfill can still fill them.
  EXPECT_FALSE(Stored("7", "701").tags.has_value());
  EXPECT_EQ(downloads_.saves, 0);

  downloads_.fail_list = true;
  service_.BackfillDownloadedModTags(ctx_);
  EXPECT_EQ(Warnings("could not list cached mods for the tag backfill"), 1);
}

TEST_F(BackfillTest, ShutDownDuringAStalledReplyEndsWithoutAWrite) {
  Download("7", "701", 1).tags.reset();
  Download("8", "801", 2).tags.reset();
  Details("7");
  Details("8");
  std::latch asked{1};
  // Holds the catalog reply until the context is cancelled. The callback is registered before the
  // latch is counted down, so the cancel, which waits for the latch, finds it in place.
  catalog_.on_get = [&](const base::Context& ctx, std::string_view) {
    std::promise<void> cancelled;
    base::OnCancel wake(ctx, [&] { cancelled.set_value(); });
    asked.count_down();
    cancelled.get_future().wait();
  };
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  std::jthread worker(
      [&, ctx = ctx] { service_.BackfillDownloadedModTags(ctx); });
  // Makes sure the fetch is in progress before the cancel; otherwise the worker might see a
  // cancelled context before it asked for anything.
  asked.wait();
  cancel();
  // Joined by hand because the checks below read counters and logs that the worker writes; the
  // join in the jthread's destructor would come too late.
  worker.join();
  // After the cancel the second release is not asked about, and below, the interrupted fetch is
  // neither saved nor reported as a warning.
  EXPECT_EQ(catalog_.details_requests, 1);
  EXPECT_EQ(downloads_.saves, 0);
  EXPECT_EQ(Warnings("could not fetch catalog tags for a cached mod"), 0);
}

TEST_F(BackfillTest, ASaveBesideTheFetchKeepsItsFields) {
  Download("7", "701", 1).tags.reset();
  Details("7").tags = {"Tech"};
  // Runs inside the fetch, after the backfill has found the release with unknown tags and before
  // it stores the answer.
  catalog_.on_get = [&](const base::Context&, std::string_view) {
    // A download of the release finishes while the tags are fetched.
    DownloadedMod newer = Stored("7", "701");
    newer.file_size = 4096;
    newer.latest_version = "2.0.0";
    newer.update_available = true;
    ASSERT_TRUE(downloads_.Save(ctx_, newer).has_value());
  };
  service_.BackfillDownloadedModTags(ctx_);
  const DownloadedMod& got = Stored("7", "701");
  EXPECT_EQ(got.tags, std::vector<std::string>{"Tech"});
  // The backfill must add the tags to the record as it is now stored. Writing back the copy it had
  // listed earlier would return the size from 4096 to 0 and lose the update fields.
  EXPECT_EQ(got.file_size, 4096);
  EXPECT_EQ(got.latest_version, "2.0.0");
  EXPECT_TRUE(got.update_available);
}

}  // namespace
}  // namespace kestrune::mods
