/*
 * Runs the whole start-up sequence on temporary home folders and checks what it leaves behind:
 * permissions, log lines, the database, relocated data, or the error text of a fatal step. Many
 * tests plant files first and then either start a container or call `Fatal` for the error. Where a
 * start fails at or after opening the database, the open descriptors on its file are counted,
 * because such a failure has to close it again. Phase logging is also tested on its own, without a
 * container.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>

#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/app/news_wiring.hpp"
#include "internal/app/servers_wiring.hpp"
#include "internal/app/startup.hpp"
#include "internal/buildinfo/version.hpp"
#include "internal/platform/modstorage/store.hpp"
#include "internal/platform/sqlite/migrations.hpp"
#include "internal/platform/sqlite/news_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::app {
namespace {

using ::testing::HasSubstr;

// Phases that must each show up once in the log of a start whose repairs have run. "reconcile
// interrupted operations" and "reconcile injected credentials" are logged by queued repairs, not
// by the wiring itself, so a start without its repairs would lack them.
constexpr const char* kPhases[] = {"prepare data directory",
                                   "open database",
                                   "finish data folder relocation",
                                   "recover game sessions",
                                   "reconcile interrupted operations",
                                   "load settings",
                                   "reconcile credentials",
                                   "reconcile injected credentials"};

class WireTest : public testkit::HomeTest {
 protected:
  // Returns the error text of a start that must fail. If the start succeeds, the failure is
  // recorded and an empty string returned, so error() is not called on a result that holds a
  // container.
  std::string Fatal() {
    auto container = NewWithHome(Home());
    EXPECT_FALSE(container);
    return container ? std::string() : container.error().Text();
  }
};

// The fixed seed gives the same bytes in every run, so a failure can be repeated. The cast keeps
// the low eight bits of each 32-bit number.
std::string RandomBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Parent folders are made first, so this works on a home that does not exist yet. The stream is a
// temporary: it is closed when the statement ends, before a following start reads the file.
void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST_F(WireTest, StartsOnAnEmptyHomeAndAgainAfterACleanShutdown) {
  std::unique_ptr<Container> app = StartRepaired();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->data_root(), Home());
  // 0700 and 0600 give access to the owner alone. Start-up has to set them itself, as the home
  // begins empty.
  EXPECT_EQ(testkit::PermissionBits(Home()), 0700);
  EXPECT_EQ(testkit::PermissionBits(DatabasePath()), 0600);

  std::vector<std::string> lines = testkit::LogFileLines(Home());
  // Guards the indexes below: four header lines and the empty line after them are read as lines[0]
  // to lines[4].
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Kestrune Launcher " + buildinfo::Version());
  EXPECT_EQ(lines[1], "Platform: linux/amd64");
  EXPECT_THAT(lines[2], HasSubstr("GCC"));
  EXPECT_THAT(lines[2], HasSubstr("C++23"));
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex(R"(Started: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << lines[3];
  // The records logged before the file existed follow the header.
  EXPECT_EQ(lines[4], "");
  EXPECT_THAT(lines,
              ::testing::Contains(HasSubstr("wire: data directory ready")));
  for (const char* phase : kPhases) {
    // The text runs on to " duration=", so a phase cannot match a longer name that starts the same
    // way. The warning for a slow phase reads "wire: slow startup phase" and does not match, so a
    // slow machine still gives a count of one.
    const std::string wanted =
        std::string("wire: startup phase phase=") + phase + " duration=";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.find(wanted) != std::string::npos;
                            }),
              1)
        << phase;
  }

  app->Shutdown(base::Context::Background());
  app.reset();
  // Read from the file after the container is gone, so this is what was really stored. Comparing
  // with the constant keeps the test valid when a migration is added.
  EXPECT_EQ(testkit::QueryText(DatabasePath(),
                               "SELECT MAX(version) FROM schema_migrations"),
            std::to_string(platform::sqlite::kSchemaVersion));
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);

  // The second start meets a database that already has its schema, so the earlier steps must
  // accept their own results.
  std::unique_ptr<Container> again = Start();
  ASSERT_TRUE(again);
  again->Shutdown(base::Context::Background());
}

TEST_F(WireTest, UnwritableLogFolderDoesNotStopStartUp) {
  // A plain file in the folder's place makes the log fail to open even for a user whom permission
  // bits would not stop.
  WriteFile(Home() + "/logs", "a file where the log folder belongs");
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  EXPECT_FALSE(platform::logging::FileLogStatus().open);
  app->Shutdown(base::Context::Background());
}

TEST_F(WireTest, DefaultHomeIsInTheUserConfigurationFolder) {
  // `New` passes an empty home, which leaves the choice of folder to the data root manager.
  auto app = New();
  ASSERT_TRUE(app) << app.error().Text();
  EXPECT_EQ((*app)->data_root(), TempPath("XDG_CONFIG_HOME") + "/kestrune");
  (*app)->Shutdown(base::Context::Background());
}

TEST_F(WireTest, PointerToAMissingFolderEndsStartUp) {
  const std::string gone = TempPath("gone");
  // The pointer file ends in a newline, yet the expected message quotes the path without it: the
  // line end must be stripped before the path is used.
  WriteFile(Home() + "/data-root", gone + "\n");
  EXPECT_EQ(Fatal(), "prepare data directory: the data folder \"" + gone +
                         "\" does not exist; restore it or correct the "
                         "\"data-root\" file in \"" +
                         Home() + "\"");
}

TEST_F(WireTest, DatabaseOfRandomBytesEndsStartUpAndStaysAsItWas) {
  const std::string garbage = RandomBytes(8192);
  WriteFile(DatabasePath(), garbage);
  // SQLite does not read the file's header until a statement needs it, so the error comes from
  // creating the migration table rather than from the open call.
  EXPECT_EQ(Fatal(),
            "open database: create migration table: file is not a "
            "database");
  // A file that is not a database may be something the user wants back, so a failed start must not
  // alter a byte of it.
  EXPECT_EQ(testsupport::ReadFile(DatabasePath()), garbage);
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
}

TEST_F(WireTest, NewerSchemaEndsStartUp) {
  std::filesystem::create_directories(Home());
  // Version 99 only has to be higher than `kSchemaVersion`. The table is made by hand because no
  // start has run on this home.
  testkit::ExecSql(DatabasePath(),
                   "CREATE TABLE schema_migrations (version INTEGER PRIMARY "
                   "KEY, applied_at TEXT NOT NULL);"
                   "INSERT INTO schema_migrations VALUES (99, 'x');");
  EXPECT_EQ(Fatal(),
            "open database: database schema version 99 is newer than "
            "supported version " +
                std::to_string(platform::sqlite::kSchemaVersion));
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
}

TEST_F(WireTest, UnreadableSettingsEndStartUpWithTheDatabaseClosed) {
  {
    // The first start creates the schema that the settings row needs. The block destroys this
    // container before the second start opens the same file.
    std::unique_ptr<Container> app = Start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(platform::sqlite::SettingRows(app->database())
                    .SetSettingValue(base::Context::Background(), "settings",
                                     "{\"Language\": 5}"));
    app->Shutdown(base::Context::Background());
  }
  // The stored text is valid JSON with a number where a string belongs, so decoding fails, not
  // reading. Settings are loaded after the database is opened, which is why the descriptors are
  // checked as well.
  EXPECT_EQ(Fatal(),
            "load settings: decode settings: json: cannot unmarshal number "
            "into field Language of type string");
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
}

TEST_F(WireTest, FinishesAMoveThePreviousRunCompleted) {
  const std::string old_root = TempPath("old");
  const std::string new_root = TempPath("moved");
  {
    // Opening the database creates its tables, which the INSERT below relies on. It is closed
    // again before the row is added from outside.
    auto seeded = platform::sqlite::Database::Open(new_root + "/kestrune.db");
    ASSERT_TRUE(seeded) << seeded.error().Text();
    ASSERT_TRUE((*seeded)->Close());
  }
  // A path stored as absolute under the folder the data came from.
  testkit::ExecSql(
      new_root + "/kestrune.db",
      "INSERT INTO game_versions (id, name, channel, platform, architecture, "
      "installation_dir, executable_path, status, installed_at) VALUES ('v1', "
      "'1.20.0', 'stable', 'linux', 'amd64', '" +
          old_root + "/versions/v1', '" + old_root +
          "/versions/v1/Vintagestory', 'installed', "
          "'2026-01-01T00:00:00Z')");
  WriteFile(old_root + "/kestrune.db", "the copy's source");
  // The two pointer files together describe a move that is copied but not finished: `data-root`
  // names the new folder and `data-root-previous` the one still to be removed.
  WriteFile(Home() + "/data-root", new_root);
  WriteFile(Home() + "/data-root-previous", old_root);
  // Cached mods recorded under the old folder, one in other letter case.
  auto cached = [&](const std::string& mod, const std::string& path) {
    WriteFile(new_root + "/cache/mods/" + mod + "/2/metadata.json",
              R"({"schemaVersion": 1, "modId": ")" + mod +
                  R"(", "versionId": "2", "filePath": ")" + path + R"("})");
  };
  cached("1", old_root + "/cache/mods/1/2/m.zip");
  // On a case-sensitive file system the upper-case path names another folder, so it must not be
  // taken for the old root.
  std::string shouted = old_root;
  for (char& c : shouted) c = static_cast<char>(std::toupper(c));
  cached("3", shouted + "/cache/mods/3/2/m.zip");

  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->data_root(), new_root);
  platform::modstorage::Store store(new_root + "/cache/mods");
  // Only the root part changes: "old/cache/mods/1/2/m.zip" becomes "moved/cache/mods/1/2/m.zip".
  EXPECT_EQ(store.Get(base::Context::Background(), "1", "2")->file_path,
            new_root + "/cache/mods/1/2/m.zip");
  // The upper-case record keeps its path as it was written.
  EXPECT_EQ(store.Get(base::Context::Background(), "3", "2")->file_path,
            shouted + "/cache/mods/3/2/m.zip");
  auto version = platform::sqlite::VersionRows(app->database())
                     .GetVersion(base::Context::Background(), "v1");
  ASSERT_TRUE(version) << version.error().Text();
  EXPECT_EQ(version->installation_dir, new_root + "/versions/v1");
  // The old folder and its marker are both gone, so a later start finds no move left to finish.
  EXPECT_FALSE(std::filesystem::exists(old_root));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/data-root-previous"));
  app->Shutdown(base::Context::Background());
}

TEST_F(WireTest, CachedModPathsThatCannotBeRewrittenOnlyWarn) {
  const std::string old_root = TempPath("old");
  const std::string new_root = TempPath("moved");
  WriteFile(old_root + "/kestrune.db", "the copy's source");
  WriteFile(Home() + "/data-root", new_root);
  WriteFile(Home() + "/data-root-previous", old_root);
  // The store folder is a link: it is never walked.
  std::filesystem::create_directories(new_root + "/cache");
  std::filesystem::create_directories(TempPath("elsewhere"));
  // The link makes the rewrite of the cached paths fail, while the database paths can still be
  // relocated.
  std::filesystem::create_directory_symlink(TempPath("elsewhere"),
                                            new_root + "/cache/mods");

  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->data_root(), new_root);
  // The old folder is removed all the same: the rewrite callback logs the cache failure and
  // reports success, so the move is completed.
  EXPECT_FALSE(std::filesystem::exists(old_root));
  bool warned = false;
  // The log is looked for under the new root, because the log folder is set from the data folder
  // that start-up settled on. Once a line matches, `warned` stays true.
  for (const std::string& line : testkit::LogFileLines(new_root)) {
    warned |= line.find(
                  "wire: could not rewrite cached mod paths after the "
                  "data folder move") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  app->Shutdown(base::Context::Background());
}

TEST_F(WireTest, FailureToFinishAMoveEndsStartUpWithTheDatabaseClosed) {
  // The previous folder cannot be removed: it is a file.
  const std::string previous = TempPath("not-a-folder");
  WriteFile(previous, "x");
  // There is no `data-root` file here, so the home remains the data folder and only the removal of
  // the previous one is left to do.
  WriteFile(Home() + "/data-root-previous", previous);
  EXPECT_EQ(Fatal(), "finish data folder relocation: remove " + previous +
                         "/versions: Not a directory");
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
  // The reason is also left in a file in the home, besides being returned as the error.
  EXPECT_THAT(testsupport::ReadFile(Home() + "/data-root-error"),
              HasSubstr("could not remove the previous data folder"));
}

TEST(StartupPhaseTest, TwoSecondsOrMoreIsAlsoASlowPhase) {
  struct Case {
    base::Duration took;
    const char* duration;
    bool slow;
  };
  // The limit itself counts as slow: 1999999999 ns is one nanosecond short of two seconds and logs
  // one record, while exactly 2 s logs two.
  for (const Case& c :
       {Case{std::chrono::milliseconds(850), "850ms", false},
        Case{std::chrono::nanoseconds(1999999999), "1.999999999s", false},
        Case{std::chrono::seconds(2), "2s", true},
        Case{std::chrono::milliseconds(2500), "2.5s", true}}) {
    SCOPED_TRACE(c.duration);
    // A new recorder for each case, so the records of earlier cases are not counted.
    testsupport::LogRecorder recorder;
    LogStartupPhase("open database", c.took);
    std::vector<base::log::Record> records = recorder.Records();
    // ASSERT, because `records[1]` is read below when the case is slow.
    ASSERT_EQ(records.size(), c.slow ? 2u : 1u);
    EXPECT_EQ(records[0].message, "wire: startup phase");
    EXPECT_EQ(records[0].level, base::log::kInfo);
    if (c.slow) {
      EXPECT_EQ(records[1].message, "wire: slow startup phase");
      EXPECT_EQ(records[1].level, base::log::kWarn);
    }
    // The warning must carry the same two attributes as the info record. `LogStartupPhase` passes
    // a copy to the first call and moves the list only into the second; moving it earlier would
    // leave the warning without them.
    for (const base::log::Record& record : records) {
      ASSERT_EQ(record.attrs.size(), 2u);
      EXPECT_EQ(record.attrs[0].key, "phase");
      EXPECT_EQ(base::log::ValueText(record.attrs[0].value), "open database");
      EXPECT_EQ(record.attrs[1].key, "duration");
      EXPECT_EQ(base::log::ValueText(record.attrs[1].value), c.duration);
    }
  }
}

TEST_F(WireTest, WiresServersAndNewsWithoutFetchingAnything) {
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  const base::Context ctx;
  auto favorites =
      app->services().Get<ServerServices>().favorite_servers->List(ctx);
  ASSERT_TRUE(favorites) << favorites.error().Text();
  EXPECT_TRUE(favorites->empty());
  EXPECT_TRUE(app->services().Get<NewsServices>().news->IsOfficialArticleUrl(
      "https://www.vintagestory.at/blog.html/news/update-r1/"));
  // A sync would have written the cache file and the known ids.
  EXPECT_FALSE(std::filesystem::exists(Home() + "/cache/news.json"));
  auto state = platform::sqlite::NewsRows(app->database()).LoadNewsState(ctx);
  // Two separate checks: the read itself succeeded, and it found no stored state.
  ASSERT_TRUE(state);
  EXPECT_FALSE(*state);
  // The project address is a macro that expands to a string literal, so the compiler joins it with
  // the literals on either side.
  EXPECT_EQ(NewsUserAgent(), "Kestrune/" + buildinfo::Version() +
                                 " (+" KESTRUNE_PROJECT_URL ")");
  app->Shutdown(ctx);
}

}  // namespace
}  // namespace kestrune::app
