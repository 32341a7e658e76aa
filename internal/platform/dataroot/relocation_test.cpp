/*
 * Exercises a data-folder move on real temporary folders: the target rules, the staged copy, the
 * pending marker, the relaunch and the roll-back. The fixture fills a small home folder and starts
 * with a manager whose relaunch callback counts its calls and returns a result the test can set.
 * Move prepares and runs a relocation and keeps its staging path, so a test can look for leftovers
 * even when the run failed. The tests then compare the files on disk, the marker and the recorded
 * error text.
 */
#include "internal/platform/dataroot/relocation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/dataroot/dataroot_testing.hpp"

namespace kestrune::platform::dataroot {
namespace {

using testkit::Exists;
using testkit::ReadText;
using testkit::TempDir;
using testkit::WriteText;

// With tmp/data as the current folder, the same path with a trailing slash counts as equal, while
// tmp/DATA is refused as inside it, because elements are compared without letter case. A target
// whose parent is missing too is accepted.
TEST(ValidateTargetTest, Rules) {
  TempDir tmp;
  std::string cur = tmp / "data";
  std::filesystem::create_directories(cur);
  WriteText(tmp / "file", "x");
  WriteText(tmp / "full/x", "x");
  std::filesystem::create_directories(tmp / "empty");
  struct Case {
    std::string target;
    std::string want;  // empty: accepted
  } cases[] = {
      {"  ", "the data folder must not be empty"},
      {"kestrune-data", "the data folder must be an absolute path"},
      {"./data", "the data folder must be an absolute path"},
      {cur + "/", "the data folder must differ from the current one"},
      {tmp / "DATA",
       "the data folder must not be inside the current data root"},
      {cur + "/sub",
       "the data folder must not be inside the current data root"},
      {tmp.path(), "the data folder must not contain the current data root"},
      {tmp / "file", "the data folder target is not a directory"},
      {tmp / "full", "the data folder target must be empty"},
      {tmp / "empty", ""},
      {tmp / "missing/deeper", ""},
  };
  for (const Case& c : cases) {
    base::Status s = ValidateTarget(cur, c.target);
    if (c.want.empty()) {
      EXPECT_TRUE(s) << c.target << ": " << s.error().Text();
    } else {
      ASSERT_FALSE(s) << c.target;
      EXPECT_EQ(s.error().Text(), c.want) << c.target;
    }
  }
}

class RelocationTest : public ::testing::Test {
 protected:
  // The callback reads relaunch_result_ when it is called, so a test can still choose the outcome
  // after the fixture is built.
  RelocationTest()
      : manager_(tmp_ / "home", [this] {
          ++relaunches_;
          return relaunch_result_;
        }) {
    WriteText(tmp_ / "home/instances/a/save.dat", std::string(100000, 's'));
    WriteText(tmp_ / "home/logs/launcher.log", "log");
    WriteText(tmp_ / "home/kestrune.db", "db");
    WriteText(tmp_ / "home/data-root-error", "old error");
    WriteText(tmp_ / "home/cache/kestrune.db",
              "a nested file of that name is data");
    // The link is relative and must arrive with the same text. Opening the pipe for reading would
    // block without a writer, so the copy has to leave it out.
    symlink("instances/a/save.dat", (tmp_ / "home/link").c_str());
    mkfifo((tmp_ / "home/pipe").c_str(), 0600);
  }

  base::Status Move(const std::string& target, const base::Context& ctx,
                    const ProgressFunc& progress = nullptr) {
    auto relocation = manager_.PrepareRelocation(target);
    if (!relocation) return base::Fail(relocation.error());
    // Kept before Run, because the relocation is gone once this method returns.
    staging_ = relocation->marker().copy_target;
    return relocation->Run(ctx, progress);
  }

  // Declared first and so destroyed last, after the manager that works inside it.
  TempDir tmp_;
  std::atomic<int> relaunches_ = 0;
  base::Status relaunch_result_ = base::Ok();
  Manager manager_;
  std::string staging_;
};

TEST_F(RelocationTest, RunStagesCopyRecordsFinalizeAndRelaunches) {
  std::mutex mu;
  int64_t last = -1, total = -1;
  ASSERT_TRUE(Move(tmp_ / "target", base::Context(), [&](int64_t c, int64_t t) {
    // Files are copied in parallel, so reports may come from several threads and out of order; the
    // maximum keeps the furthest one.
    std::scoped_lock lock(mu);
    last = std::max(last, c);
    total = t;
  }));
  EXPECT_EQ(relaunches_, 1);
  // Save file, log and nested cache file make 100,037 bytes. The top-level kestrune.db (2 bytes)
  // and data-root-error (9 bytes) are left out, and the link and the pipe add nothing.
  EXPECT_EQ(total, 100000 + 3 + 34);
  EXPECT_EQ(last, total);
  EXPECT_FALSE(Exists(tmp_ / "target"))
      << "the probe's folder was removed again";
  EXPECT_EQ(ReadText(staging_ + "/instances/a/save.dat").size(), 100000u);
  EXPECT_TRUE(Exists(staging_ + "/cache/kestrune.db"));
  EXPECT_FALSE(Exists(staging_ + "/kestrune.db"));
  EXPECT_FALSE(Exists(staging_ + "/data-root-error"));
  EXPECT_FALSE(Exists(staging_ + "/pipe"));
  EXPECT_EQ(std::filesystem::read_symlink(staging_ + "/link"),
            "instances/a/save.dat");
  auto marker = manager_.Pending();
  ASSERT_TRUE(marker && *marker);
  EXPECT_EQ((*marker)->phase, "finalize");
  EXPECT_EQ((*marker)->source_pid, getpid());
  // The marker still says that the target was missing at the start, although the folder itself is
  // gone again.
  EXPECT_TRUE((*marker)->target_created);
  EXPECT_EQ(ReadText(staging_ + "/" + (*marker)->owner_file), staging_);

  // The next start finishes the move once this "old" process is gone.
  Marker finished = **marker;
  finished.source_pid = 0;
  ASSERT_TRUE(manager_.WritePending(finished));
  Manager next(tmp_ / "home", nullptr);
  auto root = next.PrepareStartup();
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, tmp_ / "target");
  // The database was left out of the staged copy, so it reaches the target only through this
  // second start.
  EXPECT_EQ(ReadText(tmp_ / "target/kestrune.db"), "db");
}

TEST_F(RelocationTest, FailedRelaunchRollsBackAndRecordsTheError) {
  relaunch_result_ = base::Fail("exec format error");
  base::Status s = Move(tmp_ / "target", base::Context());
  ASSERT_FALSE(s);
  // The caller gets the bare error, while the file adds which step failed and replaces the old
  // text.
  EXPECT_EQ(s.error().Text(), "exec format error");
  EXPECT_FALSE(Exists(staging_));
  EXPECT_FALSE(Exists(tmp_ / "home/data-root-pending"));
  EXPECT_EQ(ReadText(tmp_ / "home/data-root-error"),
            "data folder relocation failed: could not restart the launcher: "
            "exec format error");
}

TEST_F(RelocationTest, MarkerThatCannotBeRewrittenIsRemovedBeforeTheRollBack) {
  // A pending marker that cannot be replaced (here a folder in its place)
  // must not survive as "finalize" beside a staging folder.
  std::string pending = tmp_ / "home/data-root-pending";
  // By the time of the relaunch the marker is already written, so swapping it here hits the
  // roll-back. The callback refers to a local string and must not be called after this test.
  manager_ = Manager(tmp_ / "home", [&] {
    std::filesystem::remove(pending);
    std::filesystem::create_directory(pending);
    return base::Status(base::Fail("exec format error"));
  });
  ASSERT_FALSE(Move(tmp_ / "target", base::Context()));
  EXPECT_FALSE(Exists(staging_));
  EXPECT_FALSE(Exists(pending));
}

TEST_F(RelocationTest, ARelativeTargetIsRefusedAndNothingIsRecorded) {
  std::string cwd = std::filesystem::current_path();
  // Should a relative path ever be accepted, it would resolve inside the temporary folder, where
  // the last check looks. The old working directory is restored before the first assertion, since
  // a failing ASSERT returns at once.
  std::filesystem::current_path(tmp_.path());
  auto relocation = manager_.PrepareRelocation("target");
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(relocation);
  EXPECT_EQ(relocation.error().Text(),
            "the data folder must be an absolute path");
  EXPECT_FALSE(manager_.Pending()->has_value());
  EXPECT_FALSE(Exists(tmp_ / "target"));
}

TEST_F(RelocationTest, CancelledCopyLeavesNothingBehind) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  base::Status s =
      Move(tmp_ / "target", ctx, [&, c = cancel](int64_t, int64_t) { c(); });
  ASSERT_FALSE(s);
  // The roll-back must pass the cancellation on in a form the caller can still tell from a real
  // failure.
  EXPECT_TRUE(base::IsCancellation(s.error()));
  EXPECT_FALSE(Exists(staging_));
  EXPECT_FALSE(Exists(tmp_ / "home/data-root-pending"));
  EXPECT_EQ(ReadText(tmp_ / "home/data-root-error"),
            "data folder relocation failed: context canceled");
  EXPECT_EQ(relaunches_, 0);
}

TEST_F(RelocationTest, TargetChangedDuringCopyIsRolledBack) {
  std::filesystem::create_directories(tmp_ / "target");
  std::once_flag once;
  base::Status s =
      Move(tmp_ / "target", base::Context(), [&](int64_t, int64_t) {
        // The first progress report comes after the target was found empty and before the copy is
        // complete, which is the gap this test needs. call_once keeps parallel reports from
        // writing the file twice.
        std::call_once(once, [&] { WriteText(tmp_ / "target/intruder", "x"); });
      });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "the data folder target changed during relocation");
  EXPECT_TRUE(Exists(tmp_ / "target")) << "a folder the user made stays";
}

TEST_F(RelocationTest, UnwritableTargetIsRecognisableAndLeftAlone) {
  // On Linux no folder can be created directly in /proc, not even by root, so this fails under any
  // account.
  std::string target = "/proc/kestrune-not-writable";
  base::Status s = manager_.CheckTarget(target);
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Is(s.error(), kErrTargetNotWritable));
  EXPECT_TRUE(
      s.error().Text().starts_with("data folder target is not writable: "));

  // Checking must leave no trace: a folder made for the probe is removed again, and an existing
  // one stays empty.
  ASSERT_TRUE(manager_.CheckTarget(tmp_ / "missing"));
  EXPECT_FALSE(Exists(tmp_ / "missing"));
  std::filesystem::create_directories(tmp_ / "empty");
  ASSERT_TRUE(manager_.CheckTarget(tmp_ / "empty"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_ / "empty"));
}

TEST(TotalSizeTest, EmptyFolderCopiesWithoutProgress) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "src");
  bool called = false;
  // With 0 bytes to copy there is no report at all, so the callback is not handed a total of 0.
  ASSERT_TRUE(CopyDataContext(base::Context(), tmp / "src", tmp / "dst",
                              [&](int64_t, int64_t) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(*TotalSizeContext(base::Context(), tmp / "src"), 0);
}

}  // namespace
}  // namespace kestrune::platform::dataroot
