/*
 * Checks path conversion first on plain strings and then on rows of a real database. The database
 * tests insert rows by raw SQL, so that absolute paths get in as given, then run the rewrite and
 * read the columns back. RelocatePaths is tested as one transaction over two roots, and
 * RelativizePathsUnder also directly on a connection.
 */
#include "internal/platform/sqlite/stored_paths.hpp"

#include <gtest/gtest.h>

#include "internal/platform/sqlite/database_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using sqlitetest::RawCount;
using sqlitetest::RawExec;

TEST(StoredPathsTest, CleanPath) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"/a/b/", "/a/b"},
      {"/a//b/./c", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"a/../../b", "../b"},
      {"./", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

// Each path is stored and the result resolved, as a row would be. "rel//./x/" shows the
// difference: a relative path is stored untouched and cleaned only when handed out.
TEST(StoredPathsTest, StoredAndResolvedForms) {
  PathMapper paths("/data/kestrune/");
  struct Case {
    const char* given;
    const char* stored;
    const char* resolved;
  } cases[] = {
      {"/data/kestrune/instances/abc", "instances/abc",
       "/data/kestrune/instances/abc"},
      {"/games/vs", "/games/vs", "/games/vs"},
      // A sibling whose name starts like the root lies outside it.
      {"/data/kestrune-old/x", "/data/kestrune-old/x", "/data/kestrune-old/x"},
      {"/data/kestrune", ".", "/data/kestrune"},
      {"/data/kestrune/a/../b//c", "b/c", "/data/kestrune/b/c"},
      // Names are compared byte for byte, as the file system does.
      {"/data/Kestrune/x", "/data/Kestrune/x", "/data/Kestrune/x"},
      {"relative/x", "relative/x", "/data/kestrune/relative/x"},
      {"rel//./x/", "rel//./x/", "/data/kestrune/rel/x"},
      {"../outside", "../outside", "/data/outside"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string stored = paths.StoredPath(c.given);
    EXPECT_EQ(stored, c.stored) << c.given;
    EXPECT_EQ(paths.ResolvePath(stored), c.resolved) << c.given;
  }
}

class RelativizeTest : public sqlitetest::StoreTest {
 protected:
  // `cover` goes into the SQL as it is, so a caller passes NULL bare and a path with its own
  // quotes.
  void InsertVersionAndInstance(const std::string& id, const std::string& dir,
                                const std::string& cover) {
    // Every call offers the same version row "v"; OR IGNORE lets the second and later calls keep
    // the first one.
    RawExec(db_path_,
            "INSERT OR IGNORE INTO game_versions VALUES ('v', 'n', 'c', 'p', "
            "'a', '/Old/kestrune/versions/v', '/elsewhere/v/game', 's', "
            "'2024-01-01T00:00:00Z', NULL, 0);"
            "INSERT INTO instances (id, name, description, game_version_id, "
            "directory, cover_path, status, created_at, updated_at) VALUES ('" +
                id + "', 'n', '', 'v', '" + dir + "', " + cover +
                ", 'ready', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
  }

  // Reads through a connection of its own, so it sees what was committed and not the store's view.
  std::string Directory(const std::string& id) {
    auto conn = Connection::Open(db_path_);
    auto stmt = (*conn)->Prepare("SELECT directory FROM instances WHERE id=?");
    EXPECT_TRUE(stmt->Bind(id));
    EXPECT_TRUE(*stmt->Step());
    return stmt->CurrentRow().Text(0);
  }
};

TEST_F(RelativizeTest, RewritesExactPrefixOnly) {
  InsertVersionAndInstance("a", "/Old/kestrune/instances/abc", "NULL");
  InsertVersionAndInstance("b", "/Old/kestrune2/x", "NULL");
  // The two columns of this row are judged separately: the directory differs in case and stays,
  // while the cover lies under the old root and is cut.
  InsertVersionAndInstance("c", "/old/kestrune/y", "'/Old/kestrune/c.png'");
  InsertVersionAndInstance("d", "/Old/Jörg/kestrune/instances/d", "NULL");
  // In UTF-8 "ö" is one character but two bytes. The prefix "/Old/Jörg/kestrune/" has 19
  // characters and 20 bytes, so a cut by bytes would leave "nstances/d".
  InsertVersionAndInstance("e", DataRoot() + "/instances/e", "NULL");

  // The current root is passed as the new one, so row "e", already under it, becomes relative in
  // the same call.
  ASSERT_TRUE(db_->RelocatePaths(ctx_, "/Old/kestrune/", DataRoot()));
  EXPECT_EQ(Directory("a"), "instances/abc");
  EXPECT_EQ(Directory("b"), "/Old/kestrune2/x");
  EXPECT_EQ(Directory("c"), "/old/kestrune/y");
  EXPECT_EQ(Directory("e"), "instances/e");
  // Rows a, b, d and e were inserted without a cover, and the rewrite must leave their NULL alone.
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM instances WHERE "
                     "cover_path IS NULL"),
            4);
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM instances WHERE "
                     "cover_path = 'c.png'"),
            1);
  EXPECT_EQ(RawCount(db_path_,
                     "SELECT COUNT(*) FROM game_versions WHERE "
                     "installation_dir = 'versions/v' AND "
                     "executable_path = '/elsewhere/v/game'"),
            1);

  // A root with letters outside ASCII cuts at the right character.
  ASSERT_TRUE(db_->RelocatePaths(ctx_, "/Old/Jörg/kestrune", ""));
  EXPECT_EQ(Directory("d"), "instances/d");
}

TEST_F(RelativizeTest, SkipsMissingTablesAndFailsAsAWhole) {
  InsertVersionAndInstance("a", "/Old/kestrune/instances/abc", "NULL");
  auto conn = Connection::Open(db_path_);
  ASSERT_TRUE(conn);
  {
    // Without this table the rewrite has to pass over its column and still handle the instances.
    ASSERT_TRUE((*conn)->Exec("DROP TABLE installed_mods"));
    // RelativizePathsUnder opens no transaction itself, so the test supplies one and commits it.
    auto tx = Transaction::Begin(**conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(RelativizePathsUnder(**conn, "/Old/kestrune"));
    ASSERT_TRUE(tx->Commit());
  }
  EXPECT_EQ(Directory("a"), "instances/abc");
}

TEST_F(RelativizeTest, FailedRewriteChangesNothing) {
  InsertVersionAndInstance("a", "/Old/kestrune/instances/abc", "NULL");
  InsertVersionAndInstance("b", "/New/kestrune/instances/abc", "NULL");
  // Both rows would become "instances/abc": the unique directory refuses
  // the second rewrite, and the first must be undone with it.
  auto relocated = db_->RelocatePaths(ctx_, "/Old/kestrune", "/New/kestrune");
  ASSERT_FALSE(relocated);
  // The SQLite code must survive in the returned error, so that callers can tell a clash of
  // folders from other failures.
  EXPECT_EQ(DatabaseCode(relocated.error()), SQLITE_CONSTRAINT_UNIQUE);
  // Row "a" is the one rewritten first, so its old value shows that the rollback took place.
  EXPECT_EQ(Directory("a"), "/Old/kestrune/instances/abc");
  EXPECT_EQ(Directory("b"), "/New/kestrune/instances/abc");
}

}  // namespace
}  // namespace kestrune::platform::sqlite
