#include "internal/mods/linking.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/mods/partial.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::mods {
namespace {

namespace fs = std::filesystem;
using velquist::modinfo::testkit::WriteArchive;

// The stored records, as a lister that has nothing to reconcile gives them.
class StoredLister final : public InstalledModLister {
 public:
  explicit StoredLister(Repository& repository) : repository_(repository) {}
  base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) override {
    return repository_.ListMods(ctx, instance_id);
  }
  // One mutex serves every instance, whatever id is asked for.
  std::unique_lock<std::mutex> HoldFolders(std::string_view) override {
    return std::unique_lock<std::mutex>(mu_);
  }

 private:
  Repository& repository_;
  std::mutex mu_;
};

class LinkLocalModsTest : public ::testing::Test {
 protected:
  LinkLocalModsTest() {
    // The members are initialized before this body runs, so `dir_` already holds its path.
    repository_.AddInstance({"i", "Winter", dir_, "1.21.0"});
    fs::create_directories(dir_ + "/Mods");
  }

  // Catalog mod `id` declaring `declared`, with one release per version,
  // release ids id + "0", id + "1", ...
  void CatalogMod(std::string id, std::vector<std::string> declared,
                  std::vector<std::string> versions) {
    ModSummary summary;
    summary.id = id;
    summary.name = "Mod " + id;
    summary.mod_id_strings = std::move(declared);
    catalog_.summaries.push_back(summary);
    ModDetails details;
    // Assigns only the summary part of the details, so both catalog views of a mod agree.
    static_cast<ModSummary&>(details) = summary;
    // The index is appended to the mod id: mod "10" with versions "1.0" and "2.0" gets the
    // releases "100" and "101".
    for (size_t n = 0; n < versions.size(); ++n) {
      details.versions.push_back(
          {.id = id + std::to_string(n),
           .version = versions[n],
           .release_type = "stable",
           .file_name = "mod" + id + "-" + versions[n] + ".zip",
           .download_url = "https://files.example/" + id});
    }
    // Takes the last version as the latest, so callers list them from oldest to newest.
    details.latest_version = versions.empty() ? "" : versions.back();
    catalog_.details[id] = std::move(details);
  }

  // A local record of a file in "Mods"; a zip declares `mod_id` at
  // version 1.0 (none: no metadata).
  std::string LocalFile(std::string id, std::string file,
                        std::string mod_id = "") {
    const std::string path = dir_ + "/Mods/" + file;
    if (file.ends_with(".zip")) {
      // Without a mod id the archive still holds valid JSON, just none that names a mod.
      WriteArchive(path, {{"modinfo.json", mod_id.empty()
                                               ? R"({"name":"x"})"
                                               : R"({"modid":")" + mod_id +
                                                     R"(","version":"1.0"})"}});
    } else {
      testsupport::WriteFile(path, "class Mod {}");
    }
    InstalledMod mod;
    mod.id = std::move(id);
    mod.instance_id = "i";
    // Read from `mod.id`, because `id` has been moved from.
    mod.name = "Record " + mod.id;
    mod.version = "unknown";
    mod.file_name = file;
    mod.file_path = path;
    mod.enabled = true;
    // Together with `managed` left false, this makes the record one that linking considers.
    mod.source = "local";
    EXPECT_TRUE(repository_.SaveMod(ctx_, mod));
    return path;
  }

  InstalledMod Row(const std::string& id) { return repository_.Rows()[id]; }

  // The order matters: members are built from top to bottom, `dir_` needs `tmp_`, `tasks_` needs
  // `events_` and `lister_` needs `repository_`. The service holds pointers to the others, so it
  // comes last and is destroyed first.
  base::Context ctx_;
  testsupport::TempDir tmp_;
  std::string dir_ = (tmp_ / "instances/i").string();
  testkit::MemoryRepository repository_;
  testkit::FakeCatalog catalog_;
  testkit::FakeDownloads downloads_;
  testkit::FakeLock lock_;
  mutations::testkit::FakeGate gate_;
  events::RecordingPublisher events_;
  ModTaskManager tasks_{&events_};
  StoredLister lister_{repository_};
  CatalogService service_{CatalogService::Ports{
      .repository = &repository_,
      .catalog = &catalog_,
      .downloads = &downloads_,
      .lister = &lister_,
      .gate = &gate_,
      .lock = &lock_,
      .events = &events_,
      .tasks = &tasks_,
      .now = [] { return base::Time(std::chrono::seconds(1'700'000'000)); },
  }};
};

// One of four files matches. The others fail in different ways: a script, an archive without a mod
// id, and an id the catalog does not know.
TEST_F(LinkLocalModsTest, BindsTheFileThatIsOneReleaseAndListsTheRest) {
  CatalogMod("10", {"oak"}, {"1.0", "2.0"});
  const std::string oak = LocalFile("a", "oak.zip", "oak");
  LocalFile("b", "script.cs");
  LocalFile("c", "plain.zip");
  LocalFile("d", "unknown.zip", "nobody");
  const std::string oak_bytes = testsupport::ReadFile(oak);

  Partial<LinkLocalModsResult> first = service_.LinkLocalMods(ctx_, "i");
  ASSERT_TRUE(first) << first.error.Text();
  ASSERT_EQ(first.value.linked.size(), 1u);
  const LocalModLink& linked = first.value.linked[0];
  EXPECT_EQ(linked.mod_id, "10");
  EXPECT_EQ(linked.version_id, "100");
  EXPECT_EQ(linked.name, "Mod 10");
  // The newer release shows up as an available update, while the record itself is bound to the
  // version its file has.
  EXPECT_EQ(linked.latest_version, "2.0");
  EXPECT_TRUE(linked.update_available);
  ASSERT_EQ(first.value.not_matched.size(), 3u);
  EXPECT_EQ(first.value.not_matched[0].name, "Record b")
      << "a file without metadata keeps the record's name";
  for (const LocalModLink& link : first.value.not_matched) {
    EXPECT_EQ(link.reason, "not_in_catalog") << link.file_name;
  }
  EXPECT_TRUE(first.value.failed.empty());

  InstalledMod bound = Row("a");
  EXPECT_EQ(bound.source, "moddb:10:100");
  EXPECT_TRUE(bound.managed);
  EXPECT_EQ(bound.version, "1.0");
  EXPECT_EQ(bound.file_path, oak);
  DownloadedMod library = downloads_.entries.at("10:100");
  // Linking copies nothing, so the library record points into the instance folder.
  EXPECT_EQ(library.file_path, oak) << "the instance's own file";
  EXPECT_EQ(library.file_size, static_cast<int64_t>(oak_bytes.size()));
  EXPECT_EQ(testsupport::ReadFile(oak), oak_bytes);
  // The library change is announced before the record is bound, since the record needs a library
  // entry to be bound to.
  EXPECT_EQ(events_.Names(),
            (std::vector<std::string>{"mods:downloads-changed", "mod:linked"}));
  EXPECT_EQ(events_.Events()[0].payload,
            (base::json::Json{
                {"taskId", ""},
                {"modId", "10"},
                {"downloadedDependencies", base::json::Json::array()}}));
  EXPECT_EQ(events_.Events()[1].payload["Source"], "moddb:10:100");
  // Neither the instance lock nor the admission may outlive the call.
  EXPECT_EQ(lock_.Taken(), 0);
  EXPECT_EQ(gate_.Active(), 0);

  // The bound record is managed now and no longer takes part, so a second run reports only the
  // three unmatched files.
  Partial<LinkLocalModsResult> second = service_.LinkLocalMods(ctx_, "i");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second.value.linked.empty());
  EXPECT_EQ(second.value.not_matched.size(), 3u) << "the linked one is gone";
  EXPECT_TRUE(second.value.failed.empty());
}

TEST_F(LinkLocalModsTest, AReleaseInTheLibraryBindsWithoutANewRecord) {
  CatalogMod("10", {"oak"}, {"1.0"});
  const std::string held_file = (tmp_ / "cache/oak.zip").string();
  // Not a real archive, which does no harm: a held library file only has to exist and is not
  // opened.
  testsupport::WriteFile(held_file, "library copy");
  downloads_.entries["10:100"] = DownloadedMod{.schema_version = 1,
                                               .mod_id = "10",
                                               .version_id = "100",
                                               .downloaded_version = "1.0",
                                               .file_path = held_file};
  LocalFile("a", "oak.zip", "oak");
  Partial<LinkLocalModsResult> result = service_.LinkLocalMods(ctx_, "i");
  ASSERT_TRUE(result);
  ASSERT_EQ(result.value.linked.size(), 1u);
  EXPECT_EQ(Row("a").source, "moddb:10:100");
  // No save also means no "mods:downloads-changed" event, so the binding is the only one
  // published.
  EXPECT_EQ(downloads_.saves, 0);
  EXPECT_EQ(events_.Names(), (std::vector<std::string>{"mod:linked"}));

  // A library record whose file is gone is written anew.
  fs::remove(held_file);
  // A second record is needed because "a" is already bound and would be passed over. Its file
  // becomes the one the library names.
  LocalFile("b", "oak-copy.zip", "oak");
  ASSERT_TRUE(service_.LinkLocalMods(ctx_, "i"));
  EXPECT_EQ(downloads_.saves, 1);
  EXPECT_EQ(downloads_.entries.at("10:100").file_path,
            dir_ + "/Mods/oak-copy.zip");
}

TEST_F(LinkLocalModsTest, ARecordChangedMeanwhileStaysAsItIs) {
  CatalogMod("10", {"oak"}, {"1.0"});
  LocalFile("a", "oak.zip", "oak");
  // Called while the service asks the catalog, which is after the records were listed and before
  // the binding. This plays the part of a user disabling the mod in the middle of the run.
  catalog_.on_get = [this](const base::Context&, std::string_view) {
    InstalledMod changed = Row("a");
    changed.file_path = dir_ + "/ModsDisabled/oak.zip";
    ASSERT_TRUE(repository_.SaveMod(ctx_, changed));
  };
  Partial<LinkLocalModsResult> result = service_.LinkLocalMods(ctx_, "i");
  ASSERT_TRUE(result);
  // The file did match, yet it is in no list: the re-read under the lock finds another path and
  // leaves the record alone.
  EXPECT_TRUE(result.value.linked.empty());
  EXPECT_TRUE(result.value.not_matched.empty());
  EXPECT_TRUE(result.value.failed.empty());
  EXPECT_EQ(Row("a").source, "local");
  EXPECT_EQ(Row("a").file_path, dir_ + "/ModsDisabled/oak.zip");
}

TEST_F(LinkLocalModsTest, ABusyInstanceStopsTheRunWithTheListsSoFar) {
  CatalogMod("10", {"oak"}, {"1.0"});
  LocalFile("a", "alone.cs");
  LocalFile("b", "oak.zip", "oak");
  // The lock is refused from the start, but it is only asked for at binding. The unmatched
  // "alone.cs" is therefore still reported before "oak.zip" stops the run.
  lock_.held = {"i"};
  Partial<LinkLocalModsResult> result = service_.LinkLocalMods(ctx_, "i");
  ASSERT_FALSE(result);
  EXPECT_EQ(errs::CodeOf(result.error), errs::kSnapshotInProgress);
  EXPECT_EQ(result.value.not_matched.size(), 1u);
  EXPECT_TRUE(result.value.linked.empty());
  EXPECT_EQ(Row("b").source, "local");
  // The early return has to give the admission back as well.
  EXPECT_EQ(gate_.Active(), 0);

  auto missing = service_.LinkLocalMods(ctx_, "nope");
  EXPECT_EQ(errs::CodeOf(missing.error), errs::kInstanceNotFound);
  // The gate is asked before the instance is looked up, so its refusal is what the caller gets.
  gate_.refuse = true;
  auto moving = service_.LinkLocalMods(ctx_, "i");
  EXPECT_EQ(errs::CodeOf(moving.error), errs::kDataFolderBusy);
}

// Whatever cannot be told apart is never linked to a guess.
TEST_F(LinkLocalModsTest, NothingUncertainIsLinked) {
  // Two catalog mods declare the same id and the same version, so nothing in the file decides
  // between them.
  CatalogMod("10", {"shared"}, {"1.0"});
  CatalogMod("20", {"shared"}, {"1.0"});
  LocalFile("a", "shared.zip", "shared");
  const std::string utf16 = dir_ + "/Mods/wide.zip";
  std::string wide;
  // Widens ASCII to little-endian UTF-16 by putting a zero byte after each character; the byte
  // order mark is added when the archive is written.
  for (char c : std::string(R"({"modid":"twice","version":"1.0"})")) {
    wide += c;
    wide += '\0';
  }
  WriteArchive(utf16, {{"modinfo.json", "\xFF\xFE" + wide}});
  // Row "a" serves as a template, so the new record differs only in its id and file.
  InstalledMod record = Row("a");
  record.id = "w";
  record.file_name = "wide.zip";
  record.file_path = utf16;
  ASSERT_TRUE(repository_.SaveMod(ctx_, record));

  Partial<LinkLocalModsResult> result = service_.LinkLocalMods(ctx_, "i");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result.value.linked.empty());
  ASSERT_EQ(result.value.not_matched.size(), 1u);
  EXPECT_EQ(result.value.not_matched[0].reason, "ambiguous");
  ASSERT_EQ(result.value.failed.size(), 1u) << "UTF-16 is invalid metadata";
  EXPECT_EQ(result.value.failed[0].file_name, "wide.zip");
  // Unreadable metadata is a failure and not a missing match, and it carries no matcher reason.
  EXPECT_EQ(result.value.failed[0].reason, "");
  EXPECT_EQ(Row("a").source, "local");
  EXPECT_EQ(Row("w").source, "local");
  // Neither file may leave a trace in the library.
  EXPECT_TRUE(downloads_.entries.empty());
}

}  // namespace
}  // namespace kestrune::mods
