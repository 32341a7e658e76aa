/*
 * Runs the Tailer and Watch against real files in a temporary folder and checks the error records
 * that arrive in the log. Most tests drive a Tailer directly and move its clock by hand, so the
 * rate limit needs no sleeping. The last two go through Watch and its thread, once with polls
 * released by the test and once with the real interval.
 */
#include "internal/gamelog/watcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::gamelog {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GameLogTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so logs_ already has its path.
  GameLogTest() { fs::create_directories(logs_); }

  void Append(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next poll.
    std::ofstream(logs_ / name, std::ios::app | std::ios::binary) << text;
  }

  // The error records' messages, in order.
  std::vector<std::string> Forwarded() const {
    std::vector<std::string> out;
    for (const auto& r : log_.Records()) {
      if (r.level == base::log::kError) out.push_back(r.message);
    }
    return out;
  }

  std::string LaunchLog() const { return (logs_ / "launch.log").string(); }

  Tailer MakeTailer() {
    // Tailer cannot be copied; it is built directly in the caller's variable. Its clock reads now_
    // through the fixture, so time stands still until a test changes it.
    return Tailer("Survival", LaunchLog(), [this] { return now_; });
  }

  testsupport::TempDir dir_;
  // Built from dir_, which must stay declared above it.
  fs::path logs_ = dir_ / "Logs";
  std::chrono::steady_clock::time_point now_{};
  testsupport::LogRecorder log_;
};

TEST_F(GameLogTest, OnlyErrorLookingLinesAreForwarded) {
  struct Case {
    std::string line;
    bool forwarded;
  };
  for (const Case& c : {
           Case{"[Error] Texture missing", true},
           Case{"  Unhandled exception in thread 5\r", true},
           Case{"System.NullReferenceException: Object reference", true},
           Case{"11:02 [Fatal] out of memory", true},
           Case{"the game crashed", true},
           Case{"Error: disk full", true},
           Case{"Loading world", false},
           Case{"myerror: x", false},
           Case{"errors found: 0", false},
           Case{"   at Vintagestory.Client.Main()", false},
       }) {
    // Trimmed first, as Forward does. That is why the indented "at" frame is not taken for an
    // error.
    EXPECT_EQ(LooksLikeError(base::TrimSpace(c.line)), c.forwarded) << c.line;
  }

  Append("launch.log",
         "[Error] Texture missing\nLoading world\n"
         "System.NullReferenceException: x\nmyerror: x\n\n");
  Tailer tailer = MakeTailer();
  tailer.Open();
  tailer.Poll(false);
  EXPECT_THAT(Forwarded(),
              ElementsAre("Survival: [Error] Texture missing",
                          "Survival: System.NullReferenceException: x"));
}

TEST_F(GameLogTest, RateLimitPerSecondButNotAtTheFinalRead) {
  Tailer tailer = MakeTailer();
  tailer.Open();
  // All 60 lines fall at the same clock time; 50 pass and the other ten are dropped for good.
  for (int i = 0; i < 60; ++i) Append("launch.log", "[Error] " + std::to_string(i) + "\n");
  tailer.Poll(false);
  EXPECT_EQ(Forwarded().size(), 50u);

  now_ += 999ms;
  Append("launch.log", "[Error] still limited\n");
  tailer.Poll(false);
  EXPECT_EQ(Forwarded().size(), 50u);

  // Makes it exactly one second since the window began, which is enough to open the next.
  now_ += 1ms;
  Append("launch.log", "[Error] next second\n");
  tailer.Poll(false);
  EXPECT_EQ(Forwarded().back(), "Survival: [Error] next second");

  // With "next second" these 49 fill the new window to 50, so the last line would be refused if
  // the final poll kept to the limit.
  for (int i = 0; i < 49; ++i) Append("launch.log", "[Error] fill\n");
  Append("launch.log", "[Error] last without line feed");
  tailer.Poll(true);
  EXPECT_EQ(Forwarded().back(), "Survival: [Error] last without line feed");
}

TEST_F(GameLogTest, CrashReportsAndMainLogFromWatchOn) {
  Append("crashreport-old.txt", "old report\n");
  Append("main.log", "[Error] before the launch\n");
  Tailer tailer = MakeTailer();
  // The point that divides old from new: the old report is marked as seen and "main.log" is set to
  // its present end.
  tailer.Open();
  Append("main.log", "[Error] after the launch\n");
  Append("crashreport-2026.txt", "Game crashed\nplain detail line\n");
  tailer.Poll(false);
  // The plain detail line passes because reports skip the error filter. The order between files is
  // left open.
  EXPECT_THAT(Forwarded(),
              ::testing::UnorderedElementsAre(
                  "Survival: [Error] after the launch",
                  "Survival: Game crashed", "Survival: plain detail line"));
}

TEST_F(GameLogTest, MainLogCreatedLaterIsReadFromItsBeginning) {
  Tailer tailer = MakeTailer();
  tailer.Open();
  // Polls once with no file there, which must do no harm to the later discovery.
  tailer.Poll(false);
  Append("main.log", "[Error] first\n");
  tailer.Poll(false);
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] first"));
}

TEST_F(GameLogTest, LongLinesAreCutAtCodePoints) {
  // 3000 characters, of which the first 2000 are kept.
  std::string long_line = "[Error] " + std::string(2992, 'x');
  // 1998 one-byte characters, then 20 of two bytes each. Two of these fit into 2000 code points,
  // where a limit of 2000 bytes would keep only one.
  std::string accented = "[Error] " + std::string(1990, 'y');
  for (int i = 0; i < 20; ++i) accented += "\xc3\xa9";
  Append("launch.log", long_line + "\n" + accented + "\n");
  Tailer tailer = MakeTailer();
  tailer.Open();
  tailer.Poll(false);
  auto lines = Forwarded();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Survival: " + long_line.substr(0, 2000) + "\xe2\x80\xa6");
  std::string expected = "[Error] " + std::string(1990, 'y');
  for (int i = 0; i < 2; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(lines[1], "Survival: " + expected + "\xe2\x80\xa6");
}

TEST_F(GameLogTest, TruncatedFileIsReadAgain) {
  Append("launch.log", "[Error] one\n[Error] two\n");
  Tailer tailer = MakeTailer();
  tailer.Open();
  tailer.Poll(false);
  // The new content is 14 bytes against an offset of 24, and the smaller size is what tells the
  // Tailer to start again.
  std::ofstream(logs_ / "launch.log", std::ios::trunc) << "[Error] three\n";
  tailer.Poll(false);
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] one",
                                       "Survival: [Error] two",
                                       "Survival: [Error] three"));
}

TEST_F(GameLogTest, TextWithoutLineFeedBeyondTheLimitIsDropped) {
  Append("launch.log", "[Error] " + std::string(200 * 1024, 'x'));
  Tailer tailer = MakeTailer();
  tailer.Open();
  // The file has 204808 bytes. The third poll goes over the limit and drops the text, "[Error]"
  // included; the fourth leaves the last 8200 bytes pending.
  for (int i = 0; i < 4; ++i) tailer.Poll(false);  // 64 KiB a poll
  Append("launch.log", "\n[Error] after\n");
  // The line feed ends those 8200 bytes as a line of their own, which does not look like an error,
  // so only the line after it is forwarded.
  tailer.Poll(true);
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] after"));
}

TEST_F(GameLogTest, MissingLaunchLogIsOpenedAtALaterPoll) {
  Tailer tailer = MakeTailer();
  tailer.Open();
  Append("launch.log", "[Error] late\n");
  tailer.Poll(false);
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] late"));
}

// Polls when the test says so; counts how often the watcher came back for
// the next one, so the test knows a poll has ended.
class ManualPolls {
 public:
  bool Next(std::stop_token stop) {
    std::unique_lock lock(mu_);
    // Counted before the wait, as coming back here is the sign that the previous poll is over.
    ++waiting_;
    cv_.notify_all();
    // A stop request ends the wait with the predicate's value, so with no poll due the watcher
    // leaves its loop.
    if (!cv_.wait(lock, stop, [&] { return due_ > 0; })) return false;
    --due_;
    return true;
  }
  // Lets one poll run and waits until it has ended.
  void PollOnce() {
    std::unique_lock lock(mu_);
    // Waits for the watcher to be idle. In the first round waiting_ is 1 and given_ 0; once the
    // poll is let run given_ is 1, and the wait below ends when the next call makes waiting_ 2.
    cv_.wait(lock, [&] { return waiting_ > given_; });
    ++given_;
    ++due_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return waiting_ > given_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  int waiting_ = 0;  // calls of Next so far
  int given_ = 0;    // polls let run so far
  int due_ = 0;
};

TEST_F(GameLogTest, WatchPollsUntilStoppedAndReadsOnceMoreAtTheEnd) {
  ManualPolls polls;
  StopFunc stop = Watch("Survival", LaunchLog(),
                        {.now = [this] { return now_; },
                         .next_poll = [&](std::stop_token s) {
                           return polls.Next(s);
                         }});
  Append("launch.log", "[Error] during the run\n");
  polls.PollOnce();
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] during the run"));
  // Has no line feed, so only the final read can forward it.
  Append("launch.log", "[Error] at the end");
  stop();
  // A second call must return without joining again.
  stop();
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] during the run",
                                       "Survival: [Error] at the end"));
}

TEST_F(GameLogTest, WatchWithTheRealIntervalStopsAtOnce) {
  StopFunc stop = Watch("Survival", LaunchLog());
  // Even if a regular poll came before the stop, this text would stay pending without its line
  // feed, so the result does not depend on timing.
  Append("launch.log", "[Error] only at the final read");
  stop();
  EXPECT_THAT(Forwarded(), ElementsAre("Survival: [Error] only at the final read"));
  for (const auto& r : log_.Records()) {
    if (r.level == base::log::kDebug) {
      // The launch log did not exist when Watch opened it, so this one message is expected;
      // another debug record would point to a failed read or close.
      EXPECT_EQ(r.message, "could not open the game output for error capture");
    }
  }
}

}  // namespace
}  // namespace kestrune::gamelog
