// Kills a moving launcher at random moments and checks that the next start
// always ends up on exactly one complete data set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/dataroot/dataroot_testing.hpp"

namespace kestrune::platform::dataroot {
namespace {

namespace fs = std::filesystem;
using testkit::Exists;
using testkit::ReadText;
using testkit::TempDir;
using testkit::WriteText;

using Checksums = std::map<std::string, size_t>;

// Keys are paths relative to root, so the same files under the home and under the target give
// equal maps. The hashes are only compared within one run of the test, which is all std::hash
// promises.
Checksums DataChecksums(const std::string& root) {
  Checksums sums;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), root).string();
    // The whole relative path is compared, so markers and database files are skipped directly
    // under root only. CheckDatabase covers the database instead.
    if (IsExcludedName(rel)) continue;
    sums[rel] = std::hash<std::string>()(ReadText(e.path().string()));
  }
  return sums;
}

// The fixed seed gives the same bytes on each call, so the timed move and the killed ones handle
// equal data. It returns void because ASSERT_EQ leaves the function with a bare return.
void BuildDataSet(const std::string& home) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string content(4096, '\0');
    for (char& c : content) c = static_cast<char>(rng());
    WriteText(fmt::format("{}/instances/i{}/file{}.bin", home, i % 10, i),
              content);
  }
  WriteText(home + "/versions/big.bin", std::string(24 << 20, 'v'));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home + "/kestrune.db").c_str(), &db), SQLITE_OK);
  // The recursion adds one while x is below 1000, so n runs from 1 to 1000 and the table gets
  // exactly the 1000 rows the test later expects.
  ASSERT_EQ(sqlite3_exec(
                db,
                "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n "
                "WHERE x<1000) INSERT INTO t(v) SELECT randomblob(200) FROM n;",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// A database that cannot be opened yields "cannot open" and -1, which fail the caller's
// comparisons without a separate error path.
std::pair<std::string, int64_t> CheckDatabase(const std::string& root) {
  sqlite3* db = nullptr;
  std::string integrity = "cannot open";
  int64_t rows = -1;
  // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty one. Write access
  // lets SQLite roll back a journal left by the killed writer.
  if (sqlite3_open_v2((root + "/kestrune.db").c_str(), &db,
                      SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) {
      // The text belongs to the statement, so it is copied before sqlite3_finalize releases it.
      integrity = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) rows = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return {integrity, rows};
}

pid_t StartMove(const std::string& home, const std::string& target, bool hold) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child leads its own group, which the launcher it spawns inherits. Both sides call
    // setpgid, so the group exists whichever runs first.
    setpgid(0, 0);
    // A null here ends the argument list early: the child sees argc 4 without a hold and 5 with
    // one.
    const char* hold_arg = hold ? "hold" : nullptr;
    execl(KESTRUNE_CRASH_CHILD, KESTRUNE_CRASH_CHILD, "move", home.c_str(),
          target.c_str(), hold_arg, nullptr);
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// Kills the whole group (the moving child and any launcher it started) and
// reaps every one of them; the test is their subreaper.
void KillGroup(pid_t group) {
  kill(-group, SIGKILL);
  // With no children left in the group waitpid fails with ECHILD, which ends the loop; an
  // interrupted wait is retried.
  while (waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
  }
}

void WaitGroup(pid_t group) {
  while (waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
  }
}

TEST(CrashTest, KilledAtAnyMomentLeavesOneCompleteDataSet) {
  // Set before the first fork, so a launcher orphaned by its parent's death is handed to this
  // process and waitpid can reap it.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // How long an undisturbed move takes, so the kills spread across it all.
  std::chrono::milliseconds span;
  {
    TempDir tmp;
    BuildDataSet(tmp / "home");
    auto start = std::chrono::steady_clock::now();
    pid_t group = StartMove(tmp / "home", tmp / "target", false);
    WaitGroup(group);
    span = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // A failed move would give a meaningless span, so the pointer must name the target first.
    ASSERT_EQ(ReadText(tmp / "home/data-root"), tmp / "target");
  }
  std::mt19937 rng(20261231);
  // The range runs a tenth past the measured time, so some kills may land after the move: a span
  // of 500 ms gives delays from 0 to 551.
  std::uniform_int_distribution<int> moment(
      0, static_cast<int>(span.count() * 11 / 10) + 1);
  int moved = 0, kept = 0;
  for (int round = 0; round < 20; ++round) {
    TempDir tmp;
    std::string home = tmp / "home";
    BuildDataSet(home);
    Checksums want = DataChecksums(home);
    int delay = moment(rng);
    // Only round 0 copies while another transaction is open on the database.
    pid_t group = StartMove(home, tmp / "target", round == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    KillGroup(group);

    Manager manager(home, nullptr);
    auto root = manager.PrepareStartup();
    ASSERT_TRUE(root) << "round " << round << ": " << root.error().Text();
    // Finishes removing the old folder if the kill came after the switch; with no previous folder
    // recorded it does nothing.
    ASSERT_TRUE(manager.FinalizePrevious(nullptr)) << "round " << round;
    ASSERT_TRUE(*root == home || *root == tmp / "target") << *root;
    (*root == home ? kept : moved)++;
    EXPECT_EQ(DataChecksums(*root), want)
        << "round " << round << " after " << delay << "ms";
    auto [integrity, rows] = CheckDatabase(*root);
    EXPECT_EQ(integrity, "ok") << "round " << round;
    // The 2000 inserts held open in round 0 were never committed, so they must not be counted.
    EXPECT_EQ(rows, 1000) << "round " << round;
    EXPECT_FALSE(Exists(home + "/data-root-pending")) << "round " << round;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
      EXPECT_FALSE(
          e.path().filename().string().starts_with(".target.kestrune-copy-"))
          << "round " << round << ": staging folder left";
    }
    if (*root != home) {
      EXPECT_FALSE(Exists(home + "/instances"))
          << "round " << round << ": two data sets";
    }
  }
  RecordProperty("moved", moved);
  RecordProperty("kept", kept);
}

}  // namespace
}  // namespace kestrune::platform::dataroot
