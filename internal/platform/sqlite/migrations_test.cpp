/*
 * Checks the migrations on real files in temporary folders, mostly by opening them through
 * Database::Open and then inspecting the result. Older files are built by MigrateRawTo, which
 * applies the steps by hand and stamps their records with a fixed date in 2020, so old records can
 * be told from new ones. The inspecting helpers open a plain Connection, which lets them look at a
 * file without migrating it. Files that must be refused are compared byte for byte before and
 * after.
 */
#include "internal/platform/sqlite/migrations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/platform/sqlite/database_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using sqlitetest::RawCount;
using sqlitetest::RawExec;
using sqlitetest::ReadBytes;
using sqlitetest::TempDir;
using ::testing::HasSubstr;

// The schema as the sqlite3 shell's .schema prints it, in creation order.
std::string DumpSchema(const std::string& path) {
  auto conn = Connection::Open(path);
  EXPECT_TRUE(conn);
  std::string out;
  // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY have no sql text and are left out,
  // as they cannot be written as statements.
  auto stmt = (*conn)->Prepare(
      "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
  EXPECT_TRUE(stmt);
  while (stmt && *stmt->Step()) out += stmt->CurrentRow().Text(0) + ";\n";
  return out;
}

std::vector<std::string> SchemaMigrations(const std::string& path) {
  auto conn = Connection::Open(path);
  EXPECT_TRUE(conn);
  std::vector<std::string> out;
  // Each entry joins version and time with a blank, for example "10 2020-01-01 00:00:00", so one
  // comparison covers both.
  auto stmt = (*conn)->Prepare(
      "SELECT version || ' ' || applied_at FROM schema_migrations "
      "ORDER BY version");
  EXPECT_TRUE(stmt);
  while (true) {
    auto row = stmt->Step();
    EXPECT_TRUE(row);
    // Stops on an error as well as at the end; the check above has already recorded the error as a
    // failure.
    if (!row || !*row) break;
    out.push_back(stmt->CurrentRow().Text(0));
  }
  return out;
}

std::vector<int64_t> Versions(const std::string& path) {
  auto conn = Connection::Open(path);
  EXPECT_TRUE(conn);
  std::vector<int64_t> out;
  auto stmt = (*conn)->Prepare(
      "SELECT version FROM schema_migrations ORDER BY version");
  while (stmt && *stmt->Step()) out.push_back(stmt->CurrentRow().Int(0));
  return out;
}

// Both ends are included: Range(1, 11) has eleven entries.
std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t v = from; v <= to; ++v) out.push_back(v);
  return out;
}

// SQLite takes a file of length zero as an empty database, so this is enough to start from.
void CreateEmptyFile(const std::string& path) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream(path).close();
}

// A database as a program that knew only migrations 1 to `version` left it.
void MigrateRawTo(const std::string& path, const std::string& data_root,
                  int version) {
  CreateEmptyFile(path);
  auto conn = Connection::Open(path);
  ASSERT_TRUE(conn);
  // Migrate is not called here, so its bookkeeping table has to be made by hand with the same
  // columns.
  ASSERT_TRUE((*conn)->Exec(
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, "
      "applied_at TEXT NOT NULL)"));
  for (const Migration& m : Migrations(data_root)) {
    // Stopping at the first higher version is correct only because the list is in ascending order.
    if (m.version > version) break;
    auto applied = m.apply(**conn);
    ASSERT_TRUE(applied) << applied.error().Text();
    // The fixed date marks this record as an old one; a real run would write the current time.
    ASSERT_TRUE((*conn)->Run(
        "INSERT INTO schema_migrations VALUES (?, '2020-01-01 00:00:00')",
        m.version));
  }
}

// The record a newer program leaves: the version after this one's latest.
std::string NewerVersionRow() {
  return "INSERT INTO schema_migrations VALUES (" +
         std::to_string(kSchemaVersion + 1) + ", '2030-01-01 00:00:00')";
}

base::Result<std::shared_ptr<Database>> OpenStore(const std::string& path) {
  return Database::Open(path);
}

TEST(MigrationsTest, FreshFileGetsEveryVersionAndTheGoldenSchema) {
  TempDir dir;
  // The data folder does not exist yet, so opening the store has to create it as well.
  std::string path = dir.path() + "/data/kestrune.db";
  auto store = OpenStore(path);
  ASSERT_TRUE(store) << store.error().Text();
  // The store is closed first, so the checks below read a file nobody holds open.
  ASSERT_TRUE((*store)->Close());

  EXPECT_EQ(Versions(path), Range(1, kSchemaVersion));
  for (const std::string& row : SchemaMigrations(path)) {
    // datetime('now') of the database: date, a blank, time to the second.
    EXPECT_THAT(row,
                ::testing::MatchesRegex("[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                        "[0-9]{2}:[0-9]{2}:[0-9]{2}"));
  }
  // The text must match the stored schema exactly, so a new migration that changes the schema also
  // needs an updated schema.sql.
  EXPECT_EQ(DumpSchema(path), ReadBytes(KST_SQLITE_TESTDATA "/schema.sql"));
}

TEST(MigrationsTest, FileAndFolderAreOwnerOnly) {
  TempDir dir;
  std::string path = dir.path() + "/fresh/kestrune.db";
  // With the mask cleared, the modes seen below come from the code that creates the file and
  // folder, not from the environment of the test run. The mask belongs to the whole process, so it
  // is put back before any assertion can leave the test.
  mode_t old_mask = umask(0);
  auto store = OpenStore(path);
  umask(old_mask);
  ASSERT_TRUE(store) << store.error().Text();
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask 0777 removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir.path() + "/fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ((*store)->DataRoot(), dir.path() + "/fresh");
  // The write-ahead log takes the database file's mode.
  ASSERT_TRUE(SettingRows(*store).SetSettingValue({}, "k", "v"));
  // The log is checked after a write, while the store is still open, because SQLite normally
  // removes it when the last connection closes.
  ASSERT_EQ(stat((path + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MigrationsTest, VersionTenGetsOnlyTheLaterVersions) {
  TempDir dir;
  std::string root = dir.path() + "/data";
  std::string path = root + "/kestrune.db";
  MigrateRawTo(path, root, 10);
  // The rows hold absolute paths under the data folder, as they were before step 11. The NULL
  // cover path also takes that step through a row with no path to rewrite.
  RawExec(path,
          "INSERT INTO game_versions VALUES ('v1', '1.20', 'stable', 'linux', "
          "'amd64', '" +
              root + "/versions/v1', '" + root +
              "/versions/v1/game', 'installed', '2024-01-01T00:00:00Z', NULL, "
              "0);"
              "INSERT INTO instances (id, name, description, game_version_id, "
              "directory, cover_path, status, created_at, updated_at) VALUES "
              "('i1', 'One', '', 'v1', '" +
              root +
              "/instances/one', NULL, "
              "'ready', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');");

  auto store = OpenStore(path);
  ASSERT_TRUE(store) << store.error().Text();

  std::vector<std::string> rows = SchemaMigrations(path);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kSchemaVersion));
  for (int v = 1; v <= 10; ++v) {
    // The old records keep their 2020 date, which shows that none of the first ten steps was
    // recorded again.
    EXPECT_EQ(rows[v - 1], std::to_string(v) + " 2020-01-01 00:00:00");
  }
  // Index 10 is version 11, the first step this run applied, so it carries the current time.
  EXPECT_THAT(rows[10], ::testing::Not(HasSubstr("2020-01-01")));
  // Migration 11 made the paths relative; reading resolves them again.
  EXPECT_EQ(RawCount(path,
                     "SELECT COUNT(*) FROM instances WHERE "
                     "directory = 'instances/one'"),
            1);
  auto instance = InstanceRows(*store).GetInstance({}, "i1");
  ASSERT_TRUE(instance) << instance.error().Text();
  EXPECT_EQ(instance->directory, root + "/instances/one");
  auto version = VersionRows(*store).GetVersion({}, "v1");
  ASSERT_TRUE(version);
  // The paths of game versions take the same way: made relative in the file and absolute again
  // when read.
  EXPECT_EQ(version->executable_path, root + "/versions/v1/game");
}

TEST(MigrationsTest, RecordedVersionsAreNeverRerun) {
  TempDir dir;
  std::string root = dir.path() + "/data";
  std::string path = root + "/kestrune.db";
  MigrateRawTo(path, root, 9);
  // Dropping the column makes a rerun visible: step 9 would find it missing and add it back, and
  // the count below would be 1 instead of 0. The later steps do not touch this column.
  RawExec(path, "ALTER TABLE instances DROP COLUMN is_pinned");
  ASSERT_TRUE(OpenStore(path));
  EXPECT_EQ(RawCount(path,
                     "SELECT COUNT(*) FROM pragma_table_info("
                     "'instances') WHERE name = 'is_pinned'"),
            0);
  EXPECT_EQ(Versions(path), Range(1, kSchemaVersion));
}

TEST(MigrationsTest, NewerSchemaIsRefusedAndLeftByteIdentical) {
  TempDir dir;
  std::string path = dir.path() + "/kestrune.db";
  {
    // The inner scope closes the store before the newer record is written, so nothing else still
    // has changes to bring into the file.
    auto store = OpenStore(path);
    ASSERT_TRUE(store);
  }
  RawExec(path, NewerVersionRow());
  // The copy is taken after the newer record went in, so any difference later comes from the
  // refused opening.
  std::string before = ReadBytes(path);

  auto reopened = OpenStore(path);
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().Text(), "database schema version " +
                                         std::to_string(kSchemaVersion + 1) +
                                         " is newer than supported version " +
                                         std::to_string(kSchemaVersion));
  EXPECT_EQ(ReadBytes(path), before);
}

// The journal mode the file's header records: byte 18 is 2 for the
// write-ahead log and 1 for the rollback journal.
int HeaderJournalMode(const std::string& path) {
  return ReadBytes(path).at(18);
}

// A file this program made, at a version it knows, is switched to the
// write-ahead log before its migrations run, so that each one's commit is
// an append rather than a journal made, synced and removed; a newer
// program's file is refused in the mode it has, byte for byte.
TEST(MigrationsTest, OnlyAKnownVersionIsSwitchedToTheLogBeforeMigrating) {
  TempDir dir;
  std::string root = dir.path() + "/data";
  std::string known = root + "/known.db";
  MigrateRawTo(known, root, 11);
  // A table of this name makes step 12 fail, which stops the run partway and leaves a file whose
  // journal mode can be examined.
  RawExec(known, "CREATE TABLE favorite_mods (id TEXT)");
  ASSERT_EQ(HeaderJournalMode(known), 1);
  EXPECT_FALSE(OpenStore(known));  // migration 12 fails on the stray table
  // The opening failed and the header still changed from 1 to 2, so the switch came before the
  // migrations and not after them.
  EXPECT_EQ(HeaderJournalMode(known), 2);
  EXPECT_EQ(Versions(known), Range(1, 11));

  std::string newer = root + "/newer.db";
  // This file has each known version plus one more, so the newer record is the only reason to
  // refuse it.
  MigrateRawTo(newer, root, kSchemaVersion);
  RawExec(newer, NewerVersionRow());
  std::string before = ReadBytes(newer);
  ASSERT_EQ(HeaderJournalMode(newer), 1);
  EXPECT_FALSE(OpenStore(newer));
  EXPECT_EQ(ReadBytes(newer), before);
}

TEST(MigrationsTest, ForeignFavoriteModsTableFailsTwelveAndKeepsEleven) {
  TempDir dir;
  std::string root = dir.path() + "/data";
  std::string path = root + "/kestrune.db";
  MigrateRawTo(path, root, 11);
  RawExec(path, "CREATE TABLE favorite_mods (id TEXT)");

  auto store = OpenStore(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().Text(),
            "apply migration 12: table favorite_mods already exists");
  // The message gained a prefix on the way up, yet the database code can still be read from the
  // error.
  EXPECT_EQ(DatabaseCode(store.error()), SQLITE_ERROR);
  // Step 12 left no record, and step 11 stays because it was committed by itself.
  EXPECT_EQ(Versions(path), Range(1, 11));

  // Once the stray table is gone, the next start resumes at 12.
  RawExec(path, "DROP TABLE favorite_mods");
  ASSERT_TRUE(OpenStore(path));
  EXPECT_EQ(Versions(path), Range(1, kSchemaVersion));
}

TEST(MigrationsTest, PathThatIsNotARegularFileIsRefused) {
  TempDir dir;
  std::string folder = dir.path() + "/folder.db";
  std::filesystem::create_directories(folder);
  std::string target = dir.path() + "/real.db";
  CreateEmptyFile(target);
  std::string link = dir.path() + "/link.db";
  // The link points to a regular file, so the test fails if the path is followed before its kind
  // is checked.
  std::filesystem::create_symlink(target, link);

  for (const std::string& path : {folder, link}) {
    auto store = OpenStore(path);
    ASSERT_FALSE(store) << path;
    EXPECT_EQ(store.error().Text(), "database path is not a regular file");
  }
  // The target is still empty, so nothing was written through the link.
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(MigrationsTest, EnsureColumnLeavesAnExistingColumnAlone) {
  TempDir dir;
  std::string root = dir.path() + "/data";
  std::string path = root + "/kestrune.db";
  // Version 1 alone is enough, because the base schema already has the columns these steps look
  // for.
  MigrateRawTo(path, root, 1);
  auto conn = Connection::Open(path);
  ASSERT_TRUE(conn);
  const auto migrations = Migrations(root);
  // Migrations 6, 8, 9 and 10 find their columns in the full base schema.
  std::string before = DumpSchema(path);
  for (int v : {6, 8, 9, 10}) {
    // The steps are called directly, without a transaction or a record, to test only what they do
    // to the schema; version v stands at index v - 1.
    ASSERT_TRUE(migrations[v - 1].apply(**conn));
  }
  EXPECT_EQ(DumpSchema(path), before);
}

}  // namespace
}  // namespace kestrune::platform::sqlite
