/*
 * Runs Manager against real folders in a temporary directory and checks which folder start-up
 * returns, which error it gives and what is left on disk. StageFinalizedMove lays out the state
 * between the copy and the new launcher's first start; a test then changes a detail, such as the
 * phase, the recorded pid or a file, and calls PrepareStartup. The later tests drive
 * FinalizePrevious, which clears the folder a finished move left. The instance-lock flag and
 * forked children outlive a single call, so the tests that use them also undo them.
 */
#include "internal/platform/dataroot/manager.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "internal/platform/dataroot/process.hpp"
#include "internal/platform/dataroot/dataroot_testing.hpp"

namespace kestrune::platform::dataroot {
namespace {

using testkit::Exists;
using testkit::ReadText;
using testkit::TempDir;
using testkit::WriteText;

// Every path under `dir` with its kind, without following links.
std::vector<std::string> ListTree(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    out.push_back(e.path().string() + " " +
                  std::to_string(static_cast<int>(e.symlink_status().type())));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ManagerTest : public ::testing::Test {
 protected:
  // The relaunch function only reports success, so no test here starts a second launcher.
  ManagerTest() : manager_(tmp_ / "home", [] { return base::Ok(); }) {}

  std::string Home() const { return tmp_ / "home"; }
  std::string HomeFile(const std::string& name) const {
    return Home() + "/" + name;
  }

  // A finished first run: the old folder with its database, and a staging
  // folder next to the target holding the copied data and the owner file.
  Marker StageFinalizedMove() {
    // The staged copy has no kestrune.db, because the database is taken from the old folder only
    // at start-up. A test that removes it from the old folder therefore removes the only one.
    std::string from = tmp_ / "old";
    WriteText(from + "/kestrune.db", "database");
    WriteText(from + "/instances/a/file", "instance");
    std::string staging = tmp_ / ".new.kestrune-copy-1";
    WriteText(staging + "/instances/a/file", "instance");
    Marker m;
    m.from = from;
    m.to = tmp_ / "new";
    m.copy_target = staging;
    m.phase = kPhaseFinalize;
    // Pid 0 names no process, so WaitForProcessExit returns true at once and start-up goes
    // straight on to finishing the move.
    m.source_pid = 0;
    m.target_created = true;
    m.owner_file = ".kestrune-relocation-copy-.new.kestrune-copy-1";
    // Ownership is proved by content: the file must hold exactly the staging path, as
    // RelocationTargetOwned compares the two strings. Its name ends in the staging folder's own
    // name, the same form PrepareRelocation builds.
    WriteText(staging + "/" + m.owner_file, staging);
    // Until the move is finished the pointer still names the old folder, which is what a roll-back
    // returns to.
    WriteText(HomeFile(kPointerFile), from);
    WriteText(HomeFile(kPendingFile), EncodeMarker(m));
    return m;
  }

  // Members are built in the order they are declared, and manager_ takes its home path from tmp_,
  // so tmp_ has to stay first.
  TempDir tmp_;
  Manager manager_;
};

TEST_F(ManagerTest, FirstStartCreatesHomeAndWritesNothing) {
  auto root = manager_.PrepareStartup();
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, Home());
  struct stat st;
  ASSERT_EQ(stat(Home().c_str(), &st), 0);
  // Only the owner may enter the home folder. The mask 0777 drops the file type bits that st_mode
  // also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(Home()));
}

TEST_F(ManagerTest, PointerIsTrimmedAndAMissingTargetFailsWithRepairHint) {
  std::string data = tmp_ / "data";
  std::filesystem::create_directories(data);
  WriteText(HomeFile(kPointerFile), data + "\n");
  EXPECT_EQ(*manager_.PrepareStartup(), data);

  // The folder is empty, so a plain remove is enough. The pointer stays and now names nothing,
  // which must be an error and not a silent fall back to the home folder.
  std::filesystem::remove(data);
  auto root = manager_.PrepareStartup();
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Text(),
            fmt::format(
                "the data folder \"{}\" does not exist; restore it or correct "
                "the \"data-root\" file in \"{}\"",
                data, Home()));
}

// Whatever stands in the pointer's place, start-up fails at once with a
// text that names the pointer file, creates no folder and leaves the data
// where it was.
TEST_F(ManagerTest, AnUnusablePointerFailsStartupAndCreatesNothing) {
  std::string data = tmp_ / "data";
  WriteText(data + "/kestrune.db", "database");
  std::string file = tmp_ / "a-file";
  WriteText(file, "not a folder");
  struct Case {
    std::string name;
    std::function<void(const std::string& pointer)> plant;
    std::string says;
  };
  // Each case plants one kind of unusable pointer and names the part of the error text that tells
  // it from the others. The pipe has no writer, so an ordinary blocking open for reading would
  // hang the test instead of failing it.
  const Case cases[] = {
      {"named pipe",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "is not a regular file"},
      {"50 MB file",
       [&data](const std::string& p) {
         // 50 << 20 is 52,428,800 bytes, far above the 64 KiB (65,536 bytes) limit. The text
         // starts with a valid folder and is padded with spaces, so trimming it would give a
         // usable path; only the size check can refuse it.
         std::string big(50 << 20, ' ');
         big.replace(0, data.size(), data);
         WriteText(p, big);
       },
       "is larger than 64 KiB"},
      {"relative path",
       [](const std::string& p) { WriteText(p, "relative/data\n"); },
       "\"relative/data\" is not an absolute path"},
      {"path to a file", [&file](const std::string& p) { WriteText(p, file); },
       "\"" + file + "\" is not a folder"},
      {"NUL bytes",
       [&data](const std::string& p) {
         // The explicit length 11 covers the NUL and the ten characters of "/elsewhere". Without
         // it the literal would end at its first byte and the pointer would be valid.
         WriteText(p, data + std::string("\0/elsewhere", 11));
       },
       "it holds a NUL byte"},
      {"link to the pointer",
       [&data, this](const std::string& p) {
         // The link leads to a pointer file with valid content, so the refusal can only be about
         // the link itself.
         WriteText(tmp_ / "real-pointer", data);
         std::filesystem::create_symlink(tmp_ / "real-pointer", p);
       },
       "is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // mkfifo and create_symlink fail when the name is taken, so each case needs a fresh home. The
    // data folder and the plain file lie outside it and survive.
    std::filesystem::remove_all(Home());
    std::filesystem::create_directories(Home());
    c.plant(HomeFile(kPointerFile));
    // Taken after planting, so the comparison below shows only what start-up itself added or
    // removed. The list holds paths and kinds but no contents, hence the separate check of the
    // database text.
    auto before = ListTree(tmp_.path());
    auto root = manager_.PrepareStartup();
    ASSERT_FALSE(root);
    EXPECT_NE(root.error().Text().find(c.says), std::string::npos)
        << root.error().Text();
    EXPECT_NE(root.error().Text().find("\"data-root\""), std::string::npos)
        << root.error().Text();
    EXPECT_EQ(ListTree(tmp_.path()), before);
    EXPECT_EQ(ReadText(data + "/kestrune.db"), "database");
  }
}

// A marker still in the copy phase means that the copy may be incomplete, so the staging folder is
// dropped and the old folder stays in use. Such an interruption leaves no error file.
TEST_F(ManagerTest, CopyPhaseMarkerDiscardsStagingAndStartsOnOldFolder) {
  Marker m = StageFinalizedMove();
  m.phase = kPhaseCopy;
  WriteText(HomeFile(kPendingFile), EncodeMarker(m));
  EXPECT_EQ(*manager_.PrepareStartup(), m.from);
  EXPECT_FALSE(Exists(m.copy_target));
  EXPECT_FALSE(Exists(HomeFile(kPendingFile)));
  EXPECT_FALSE(Exists(HomeFile(kErrorFile)));
}

TEST_F(ManagerTest, FinalizeMarkerCompletesTheMove) {
  Marker m = StageFinalizedMove();
  // Written to the old folder after staging, so it can reach the new folder only if start-up
  // copies the side files itself. The -shm file exists nowhere and must not appear in the target
  // either.
  WriteText(m.from + "/kestrune.db-wal", "wal");
  auto root = manager_.PrepareStartup();
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, m.to);
  EXPECT_EQ(ReadText(m.to + "/kestrune.db"), "database");
  EXPECT_EQ(ReadText(m.to + "/kestrune.db-wal"), "wal");
  EXPECT_FALSE(Exists(m.to + "/kestrune.db-shm"));
  EXPECT_EQ(ReadText(m.to + "/instances/a/file"), "instance");
  EXPECT_FALSE(Exists(m.to + "/" + m.owner_file));
  EXPECT_FALSE(Exists(m.copy_target));
  EXPECT_FALSE(Exists(HomeFile(kPendingFile)));
  EXPECT_EQ(ReadText(HomeFile(kPointerFile)), m.to);
  // The old folder is not deleted yet; this file hands it to FinalizePrevious.
  EXPECT_EQ(ReadText(HomeFile(kPreviousFile)), m.from);
}

TEST_F(ManagerTest, StaleJournalInCopyIsDroppedAndTheOldOneTravels) {
  Marker m = StageFinalizedMove();
  // The old folder has no journal, so this one belongs to no current database. Left beside the
  // freshly copied database, it could be taken for that database's own and undo pages in it.
  WriteText(m.copy_target + "/kestrune.db-journal", "stale");
  ASSERT_TRUE(manager_.PrepareStartup());
  EXPECT_FALSE(Exists(m.to + "/kestrune.db-journal"));

  Marker again = StageFinalizedMove();
  // The first half moved its data to the same path, and the second staged copy needs that place
  // free.
  std::filesystem::remove_all(again.to);
  WriteText(again.from + "/kestrune.db-journal", "hot");
  WriteText(HomeFile(kPointerFile), again.from);
  ASSERT_TRUE(manager_.PrepareStartup());
  EXPECT_EQ(ReadText(again.to + "/kestrune.db-journal"), "hot");
}

// The old folder is the only source of the database, so finishing without it would start the
// launcher on empty data. As the move is not committed, it is undone and the reason is kept for
// the user.
TEST_F(ManagerTest, FinalizeWithoutDatabaseRollsBackAndRecordsWhy) {
  Marker m = StageFinalizedMove();
  std::filesystem::remove(m.from + "/kestrune.db");
  EXPECT_EQ(*manager_.PrepareStartup(), m.from);
  EXPECT_FALSE(Exists(m.copy_target));
  EXPECT_FALSE(Exists(HomeFile(kPendingFile)));
  EXPECT_EQ(ReadText(HomeFile(kErrorFile)),
            fmt::format(
                "data folder relocation failed: the database is missing in the "
                "previous data folder \"{}\"; the move was cancelled to avoid "
                "data loss",
                m.from));
}

TEST_F(ManagerTest, StagingGoneButTargetOwnedFinishesWithoutRename) {
  Marker m = StageFinalizedMove();
  // This is the state after a crash between the rename and the removal of the pending marker. The
  // owner file came along with the folder and still holds the staging path, which tells the target
  // from a stranger's folder.
  std::filesystem::rename(m.copy_target, m.to);
  auto root = manager_.PrepareStartup();
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, m.to);
  EXPECT_EQ(ReadText(m.to + "/kestrune.db"), "database");
  EXPECT_FALSE(Exists(m.to + "/" + m.owner_file));
}

TEST_F(ManagerTest, StagingGoneAndTargetNotOwnedRollsBack) {
  Marker m = StageFinalizedMove();
  // Neither the staging folder nor an owned target is left, so there is nothing to finish from.
  std::filesystem::remove_all(m.copy_target);
  EXPECT_EQ(*manager_.PrepareStartup(), m.from);
  EXPECT_EQ(
      ReadText(HomeFile(kErrorFile)),
      "data folder relocation failed: the staged data folder copy is missing");
  EXPECT_FALSE(Exists(HomeFile(kPendingFile)));
}

// Once a move is committed, returning to the old folder is no longer allowed. Start-up has to fail
// and keep the marker, so that a later start meets the same decision instead of opening either
// folder.
TEST_F(ManagerTest, CommittedMoveThatCannotFinishRefusesEveryStart) {
  Marker m = StageFinalizedMove();
  m.committed = true;
  WriteText(HomeFile(kPendingFile), EncodeMarker(m));
  std::filesystem::remove(m.from + "/kestrune.db");
  for (int i = 0; i < 2; ++i) {
    // Removing the error file before each round shows that every refused start writes it anew. In
    // the first round there is none, which remove accepts.
    std::filesystem::remove(HomeFile(kErrorFile));
    ASSERT_FALSE(manager_.PrepareStartup());
    EXPECT_TRUE(Exists(HomeFile(kPendingFile)));
    EXPECT_TRUE(ReadText(HomeFile(kErrorFile))
                    .starts_with("data folder relocation failed: "));
  }
}

TEST_F(ManagerTest, UnknownPhaseAndBrokenMarker) {
  // A phase that is neither copy nor finalize is dropped with its marker. No pointer exists here,
  // so the home folder is used. A marker that cannot be parsed fails start-up instead, since it
  // may describe a real move.
  for (const char* phase : {"", "later"}) {
    Marker m;
    m.phase = phase;
    WriteText(HomeFile(kPendingFile), EncodeMarker(m));
    EXPECT_EQ(*manager_.PrepareStartup(), Home());
    EXPECT_FALSE(Exists(HomeFile(kPendingFile)));
  }
  WriteText(HomeFile(kPendingFile), "{not json");
  auto root = manager_.PrepareStartup();
  ASSERT_FALSE(root);
  EXPECT_TRUE(
      root.error().Text().starts_with("parse pending data root marker: "));
}

TEST_F(ManagerTest, OldLauncherStillRunningRollsBackAnUncommittedMove) {
  pid_t child = fork();
  if (child == 0) {
    pause();
    // _exit skips the destructors and exit handlers copied from the parent, which would otherwise
    // act on the parent's temporary folder or test state.
    _exit(0);
  }
  Marker m = StageFinalizedMove();
  m.source_pid = child;
  WriteText(HomeFile(kPendingFile), EncodeMarker(m));
  // The child never ends by itself, so the wait runs out after 100 ms. Its database may still be
  // in use, so it must not be copied, and the uncommitted move is undone.
  manager_.SetExitWaitForTesting(std::chrono::milliseconds(100));
  EXPECT_EQ(*manager_.PrepareStartup(), m.from);
  EXPECT_FALSE(Exists(m.copy_target));
  EXPECT_FALSE(Exists(m.to + "/kestrune.db"));
  kill(child, SIGKILL);
  // Reaps the killed child; without this it would remain as a zombie until the test program ends.
  waitpid(child, nullptr, 0);
}

TEST_F(ManagerTest, RecordedPidThatIsThisProcessIsNotWaitedFor) {
  // After a reboot the new launcher can get the pid the old one had.
  Marker m = StageFinalizedMove();
  m.source_pid = getpid();
  WriteText(HomeFile(kPendingFile), EncodeMarker(m));
  // Waiting for itself would use up the full minute and then roll back to the old folder, so the
  // expected new folder also shows that no wait took place.
  manager_.SetExitWaitForTesting(std::chrono::minutes(1));
  EXPECT_EQ(*manager_.PrepareStartup(), m.to);
}

TEST_F(ManagerTest, MovingLauncherIsTheOtherProcessAFinishedCopyNames) {
  EXPECT_EQ(manager_.MovingLauncher(), std::nullopt) << "no move pending";
  Marker m = StageFinalizedMove();
  for (pid_t pid : {pid_t{0}, getpid()}) {
    m.source_pid = pid;
    WriteText(HomeFile(kPendingFile), EncodeMarker(m));
    EXPECT_EQ(manager_.MovingLauncher(), std::nullopt) << pid;
  }
  // No process is started for this id; the answer is expected from the marker alone.
  m.source_pid = getpid() + 1;
  WriteText(HomeFile(kPendingFile), EncodeMarker(m));
  EXPECT_EQ(manager_.MovingLauncher(), getpid() + 1);
}

// After a reboot the recorded pid can belong to any live process. Holding
// the single-instance lock proves the launcher that recorded it gone: the
// move finishes at once instead of waiting and rolling back a good copy.
TEST_F(ManagerTest,
       ARecordedPidOfAnUnrelatedProcessIsNotWaitedForUnderTheLock) {
  pid_t unrelated = fork();
  if (unrelated == 0) {
    pause();
    _exit(0);
  }
  Marker m = StageFinalizedMove();
  m.source_pid = unrelated;
  WriteText(HomeFile(kPendingFile), EncodeMarker(m));
  manager_.SetExitWaitForTesting(std::chrono::hours(1));
  // The flag belongs to the whole process, not to this Manager. It is reset before any ASSERT can
  // leave the test, because a later test that relies on the wait would otherwise skip it.
  SetInstanceLockHeld(true);
  auto root = manager_.PrepareStartup();
  SetInstanceLockHeld(false);
  // The child is ended before the first ASSERT, since a failing ASSERT returns at once and would
  // leave it running.
  kill(unrelated, SIGKILL);
  waitpid(unrelated, nullptr, 0);
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, m.to);
  EXPECT_EQ(ReadText(m.to + "/kestrune.db"), "database");
  EXPECT_FALSE(Exists(HomeFile(kPendingFile)));
}

TEST_F(ManagerTest, FinalizeRemovesOnlyLauncherEntriesOfTheOldFolder) {
  struct Case {
    bool old_is_home;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    // A folder and a Manager of its own for each case keep the first case's leftovers out of the
    // second; the fixture's are not used.
    TempDir tmp;
    Manager manager(tmp / "home", [] { return base::Ok(); });
    std::string old = c.old_is_home ? tmp / "home" : tmp / "old";
    std::string now = tmp / "new";
    std::filesystem::create_directories(now);
    for (const char* entry :
         {"instances/x", "versions/y", "logs/l", "kestrune.db"}) {
      WriteText(old + "/" + entry, "launcher");
    }
    WriteText(old + "/notes.txt", "the user's");
    WriteText(tmp / "home/data-root", now);
    WriteText(tmp / "home/data-root-previous", old);
    std::vector<std::pair<std::string, std::string>> rewrites;
    ASSERT_TRUE(manager.FinalizePrevious(
        [&](const std::string& p, const std::string& n) {
          rewrites.emplace_back(p, n);
          return base::Ok();
        }));
    ASSERT_EQ(rewrites.size(), 1u);
    EXPECT_EQ(rewrites[0].first, old);
    EXPECT_FALSE(Exists(old + "/instances"));
    EXPECT_FALSE(Exists(old + "/kestrune.db"));
    EXPECT_EQ(ReadText(old + "/notes.txt"), "the user's");
    // When the old folder is the home folder, the pointer lies among the entries being removed and
    // has to survive, or the next start would forget the new folder.
    EXPECT_TRUE(Exists(tmp / "home/data-root"));
    EXPECT_FALSE(Exists(tmp / "home/data-root-previous"));

    // Once the user's own files are gone, a non-home folder goes too.
    if (!c.old_is_home) {
      std::filesystem::remove(old + "/notes.txt");
      // The first call removed this file, and without it FinalizePrevious has no old folder to
      // work on. The null function below stands for no rewrite at all and must be accepted.
      WriteText(tmp / "home/data-root-previous", old);
      ASSERT_TRUE(manager.FinalizePrevious(nullptr));
      EXPECT_FALSE(Exists(old));
    }
  }
}

TEST_F(ManagerTest, FinalizeFailureKeepsPreviousMarkerAndRecordsError) {
  std::string now = tmp_ / "new";
  std::filesystem::create_directories(now);
  WriteText(HomeFile(kPointerFile), now);
  // The old folder is never created, as the failing rewrite comes first. The marker must stay so
  // that a later start can try the rewrite again.
  WriteText(HomeFile(kPreviousFile), tmp_ / "old");
  auto status =
      manager_.FinalizePrevious([](const std::string&, const std::string&) {
        return base::Status(base::Fail("db busy"));
      });
  ASSERT_FALSE(status);
  EXPECT_TRUE(Exists(HomeFile(kPreviousFile)));
  EXPECT_EQ(ReadText(HomeFile(kErrorFile)),
            "could not rewrite stored data paths: db busy");

  // Previous equal to current: nothing to rewrite, markers cleared.
  WriteText(HomeFile(kPreviousFile), now + "/");
  ASSERT_TRUE(
      manager_.FinalizePrevious([](const std::string&, const std::string&) {
        return base::Status(base::Fail("called"));
      }));
  EXPECT_FALSE(Exists(HomeFile(kPreviousFile)));
  EXPECT_FALSE(Exists(HomeFile(kErrorFile)));
}

}  // namespace
}  // namespace kestrune::platform::dataroot
