#include "internal/platform/logging/logging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace kestrune::platform::logging {
namespace {

namespace fs = std::filesystem;
namespace log = base::log;

using testsupport::ReadFile;

mode_t ModeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

std::vector<fs::path> LogFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A fresh log per test, with standard error captured in a file so the
// console sink can be checked and the test output stays readable.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stderr_ = ::dup(STDERR_FILENO);
    int fd =
        ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    SetFileHeader("");
    SetLogDirectory("");
    logging::Setup(kDefaultRingSize);
  }
  void TearDown() override {
    SetEmitter(nullptr);
    SetLogDirectory("");
    log::SetHandler(nullptr);
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
  }
  std::string Stderr() const { return ReadFile(dir_ / "stderr"); }

  testsupport::TempDir tmp_{"logging"};
  const fs::path& dir_ = tmp_.path();
  int saved_stderr_ = -1;
};

base::Time LocalTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  auto tp = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  return std::chrono::time_point_cast<base::Duration>(tp) +
         std::chrono::microseconds(ms * 1000 + 999);  // truncated, not rounded
}

TEST(EntryTest, LevelNamesAndLineForms) {
  const std::pair<int, std::string_view> levels[] = {
      {-8, "DEBUG"}, {-4, "DEBUG"}, {-3, "INFO"}, {0, "INFO"},  {1, "WARN"},
      {2, "WARN"},   {4, "WARN"},   {5, "ERROR"}, {8, "ERROR"}, {12, "ERROR"},
  };
  for (auto [level, name] : levels)
    EXPECT_EQ(LevelString(level), name) << level;

  Entry e{LocalTime(2026, 12, 27, 8, 5, 9, 42), "WARN", "wire: x"};
  EXPECT_EQ(FormatLocalTime(e.time), "2026-12-27 08:05:09.042");
  EXPECT_EQ(e.Plain(), "2026-12-27 08:05:09.042 | WARN  | wire: x");
  EXPECT_EQ(e.Line(),
            "\33[90m2026-12-27 08:05:09.042\33[0m \33[33mWARN \33[0m wire: x");
  const std::pair<std::string, std::string> colours[] = {
      {"INFO", "37"}, {"DEBUG", "90"}, {"ERROR", "31"}};
  for (const auto& [level, code] : colours) {
    Entry c{e.time, level, "m"};
    EXPECT_NE(c.Line().find("\33[" + code + "m" + level), std::string::npos);
  }
  nlohmann::json j = e;
  EXPECT_EQ(j["level"], "WARN");
  EXPECT_EQ(j["message"], "wire: x");
  EXPECT_TRUE(
      j["time"].get<std::string>().starts_with("2026-12-27T08:05:09.042999"));
}

TEST_F(LoggingTest, RingKeepsTheNewestEntries) {
  for (int size : {0, -1, 2000}) {
    logging::Setup(size);
    for (int i = 0; i < 2001; ++i) log::Info(fmt::format("m {}", i));
    auto entries = Snapshot();
    ASSERT_EQ(entries.size(), 2000u) << size;
    EXPECT_EQ(entries.front().message, "m 1");
    EXPECT_EQ(entries.back().message, "m 2000");
  }
  logging::Setup(3);
  log::Info("a");
  EXPECT_EQ(Snapshot().size(), 1u) << "Setup drops earlier entries";
  auto lines = SnapshotLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Snapshot()[0].Line());
}

TEST_F(LoggingTest, RendersAttributesRedactsAndRecordsEveryLevel) {
  log::Debug("auth: login", {{"password", "hunter2"},
                             {"n", 5},
                             {"ok", true},
                             {"took", std::chrono::milliseconds(1500)},
                             {"err", base::Error("boom")},
                             {"root", "C:\\Data"}});
  log::Log(2, "warned");
  auto entries = Snapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, "DEBUG");
  EXPECT_EQ(entries[0].message,
            "auth: login password=*** n=5 ok=true took=1.5s err=boom "
            "root=C:\\Data");
  EXPECT_EQ(entries[1].level, "WARN");
  EXPECT_EQ(Stderr(), entries[0].Line() + "\n" + entries[1].Line() + "\n");
}

TEST_F(LoggingTest, ControlCharactersCannotForgeLinesOrTerminalSequences) {
  SetLogDirectory((dir_ / "logs").string());
  log::Info("user\r\n2026-01-01 00:00:00.000 | ERROR | forged\33[2J",
            {{"name", "a\nb"},
             {"k\33]0;", base::Join({base::Error("x"), base::Error("y")})}});
  auto entries = Snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message,
            "user\\r\\n2026-01-01 00:00:00.000 | ERROR | forged\\x1b[2J "
            "name=a\\nb k\\x1b]0;=x\\ny");
  ASSERT_TRUE(FlushFileLog());
  auto files = LogFiles(dir_ / "logs");
  ASSERT_EQ(files.size(), 1u);
  std::string file = ReadFile(files[0]);
  EXPECT_EQ(file, entries[0].Plain() + "\n");
  EXPECT_EQ(file.find('\33'), std::string::npos);
  // On the console the only escapes are the line's own colours.
  std::string console = Stderr();
  EXPECT_EQ(console, entries[0].Line() + "\n");
  EXPECT_EQ(std::count(console.begin(), console.end(), '\33'), 4);
}

// Redaction sees the raw text: line feeds, carriage returns and tabs
// between a key and its value hide nothing, whether the secret comes in the
// message or in an attribute, and no sink sees any of it.
TEST_F(LoggingTest, SecretsSplitByLineBreaksAreRedactedInEverySink) {
  SetLogDirectory((dir_ / "logs").string());
  std::vector<std::string> emitted;
  SetEmitter([&emitted](const Entry& e) { emitted.push_back(e.Line()); });
  const std::string kSecret = "hunter2secret";
  const std::string separators[] = {"\n", "\r\n", "\t", "\n\t ", "\r"};
  for (const std::string& sep : separators) {
    log::Info("{\"password\":" + sep + "\"" + kSecret + "\"}");
    log::Info("token:" + sep + kSecret);
    log::Info("auth: body",
              {{"json", "{\"Password\" :" + sep + " \"" + kSecret + "\"}"},
               {"header", "Authorization:" + sep + kSecret}});
    log::Info("auth: form", {{"password", sep + kSecret}});
  }
  SetEmitter(nullptr);
  ASSERT_TRUE(FlushFileLog());
  const std::string file = ReadFile(LogFiles(dir_ / "logs").at(0));
  std::string ring;
  for (const Entry& e : Snapshot()) ring += e.message + "\n";
  std::string events;
  for (const std::string& line : emitted) events += line + "\n";
  for (const std::string& sink : {file, ring, events, Stderr()}) {
    EXPECT_EQ(sink.find("hunter"), std::string::npos) << sink;
    EXPECT_EQ(sink.find("secret"), std::string::npos) << sink;
  }
  EXPECT_EQ(emitted.size(), 4 * std::size(separators));
  for (const Entry& e : Snapshot()) {
    EXPECT_NE(e.message.find("***"), std::string::npos) << e.message;
    // Still escaped: no entry spans two lines.
    EXPECT_EQ(e.message.find_first_of("\r\n"), std::string::npos);
  }
}

TEST_F(LoggingTest, FileGetsHeaderThenBufferedEntriesThenNewOnes) {
  SetFileHeader(FileHeader("1.2.3", base::Now()));
  log::Info("before 1");
  log::Warn("before 2");
  fs::path logs = dir_ / "data" / "logs";
  SetLogDirectory(logs.string(), 5);
  log::Error("after");
  EXPECT_EQ(LogDirectory(), logs.string());
  auto status = FileLogStatus();
  EXPECT_TRUE(status.configured && status.open && status.healthy);
  EXPECT_EQ(status.last_error, "");

  auto files = LogFiles(logs);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex(R"(launcher-\d{8}-\d{6}\.log)")));
  EXPECT_EQ(ModeOf(files[0]), 0600u);
  EXPECT_EQ(ModeOf(logs), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "data"), 0700u);

  auto entries = Snapshot();
  ASSERT_EQ(entries.size(), 3u);
  std::string content = ReadFile(files[0]);
  std::regex header(
      "Kestrune Launcher 1\\.2\\.3\nPlatform: linux/[a-z0-9]+\nBuilt with: "
      "(GCC|Clang) \\d+\\.\\d+\\.\\d+ \\(C\\+\\+2[03]\\)\nStarted: "
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n\n");
#if defined(__clang__)
  EXPECT_NE(content.find("\nBuilt with: Clang "), std::string::npos);
#else
  EXPECT_NE(content.find("\nBuilt with: GCC "), std::string::npos);
#endif
  std::smatch m;
  ASSERT_TRUE(std::regex_search(content, m, header,
                                std::regex_constants::match_continuous))
      << content;
  EXPECT_EQ(content.substr(static_cast<size_t>(m.length())),
            entries[0].Plain() + "\n" + entries[1].Plain() + "\n" +
                entries[2].Plain() + "\n");

  // Closing keeps file logging on: the next record opens a file, with the
  // header again (appended when the second has not changed).
  ASSERT_TRUE(CloseFileLog());
  EXPECT_FALSE(FileLogStatus().open);
  log::Info("reopened");
  EXPECT_TRUE(FileLogStatus().open);
  size_t headers = 0;
  for (const auto& f : LogFiles(logs)) {
    std::string c = ReadFile(f);
    for (size_t at = c.find("Kestrune Launcher"); at != std::string::npos;
         at = c.find("Kestrune Launcher", at + 1)) {
      ++headers;
    }
  }
  EXPECT_EQ(headers, 2u);
}

TEST_F(LoggingTest, KeepsTheNewestFiveFiles) {
  fs::path logs = dir_ / "logs";
  fs::create_directory(logs);
  auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 7; ++i) {
    fs::path p = logs / fmt::format("launcher-2020010{}-000000.log", i);
    std::ofstream(p) << "old";
    fs::last_write_time(p, now - std::chrono::hours(100 - i));
  }
  std::ofstream(logs / "other.log") << "not ours";

  SetLogDirectory(logs.string(), 0);
  auto files = LogFiles(logs);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  ASSERT_EQ(names.size(), 6u);
  // The two oldest went; the newest four old ones and the new one stay.
  EXPECT_EQ(names[0], "launcher-20200103-000000.log");
  EXPECT_EQ(names[3], "launcher-20200106-000000.log");
  EXPECT_NE(names[4], "launcher-20200107-000000.log");
  EXPECT_EQ(names[5], "other.log");
}

// Files dated in the future (a clock set back, a copied folder) sort before
// the running log; it stays anyway, with the newest others.
TEST_F(LoggingTest, PruningNeverRemovesTheRunningLog) {
  fs::path logs = dir_ / "logs";
  fs::create_directory(logs);
  auto future = fs::file_time_type::clock::now() + std::chrono::hours(24);
  for (int i = 0; i < 10; ++i) {
    fs::path p = logs / fmt::format("launcher-2099010{}-000000.log", i);
    std::ofstream(p) << "future";
    fs::last_write_time(p, future + std::chrono::minutes(i));
  }
  SetLogDirectory(logs.string(), 5);
  log::Info("running");
  ASSERT_TRUE(FlushFileLog());
  std::vector<std::string> names;
  bool running_kept = false;
  for (const auto& f : LogFiles(logs)) {
    names.push_back(f.filename().string());
    if (ReadFile(f).find("running") != std::string::npos) running_kept = true;
  }
  EXPECT_TRUE(running_kept);
  ASSERT_EQ(names.size(), 5u);
  // Sorted by name: the running log (dated today) first, then the four
  // newest of the future ones.
  EXPECT_EQ(names[1], "launcher-20990106-000000.log");
  EXPECT_EQ(names[4], "launcher-20990109-000000.log");
}

// A link in place of the log folder is refused: nothing is written where
// it points, and nothing there is pruned.
TEST_F(LoggingTest, ALinkedLogFolderIsRefused) {
  testsupport::TempDir elsewhere{"logging-elsewhere"};
  for (int i = 0; i < 7; ++i) {
    std::ofstream(elsewhere.path() /
                  fmt::format("launcher-2020010{}-000000.log", i))
        << "theirs";
  }
  fs::create_directory_symlink(elsewhere.path(), dir_ / "logs");
  SetLogDirectory((dir_ / "logs").string(), 5);
  log::Info("not through the link");
  auto status = FileLogStatus();
  EXPECT_TRUE(status.configured);
  EXPECT_FALSE(status.open || status.healthy);
  EXPECT_NE(status.last_error.find("is a symbolic link"), std::string::npos)
      << status.last_error;
  EXPECT_EQ(LogFiles(elsewhere.path()).size(), 7u);
  EXPECT_EQ(Snapshot().size(), 1u) << "the ring still has the record";
}

TEST_F(LoggingTest, TurningOffAndFailuresAreReportedNotRaised) {
  // Flushing without a file succeeds and leaves the flags alone.
  ASSERT_TRUE(FlushFileLog());
  auto off = FileLogStatus();
  EXPECT_FALSE(off.configured || off.open || off.healthy);

  // The folder cannot be created: a file stands where a parent should be.
  // The error text is redacted like every other log text.
  std::ofstream(dir_ / "token=abc") << "file";
  SetLogDirectory((dir_ / "token=abc" / "logs").string());
  log::Info("still recorded");
  auto failed = FileLogStatus();
  EXPECT_TRUE(failed.configured);
  EXPECT_FALSE(failed.open);
  EXPECT_FALSE(failed.healthy);
  EXPECT_NE(failed.last_error.find("token=***"), std::string::npos)
      << failed.last_error;
  EXPECT_EQ(failed.last_error.find("abc"), std::string::npos);
  EXPECT_EQ(Snapshot().size(), 1u);

  SetLogDirectory((dir_ / "logs").string());
  SetLogDirectory("");
  auto status = FileLogStatus();
  EXPECT_FALSE(status.configured || status.open || status.healthy);
  EXPECT_EQ(status.last_error, "");
  EXPECT_EQ(LogDirectory(), "");
}

TEST_F(LoggingTest, ConcurrentRecordsStayWholeLines) {
  fs::path logs = dir_ / "logs";
  SetLogDirectory(logs.string());
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kPerThread; ++i) {
          log::Info("worker: tick", {{"thread", t}, {"i", i}});
        }
      });
    }
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) (void)Snapshot();
    });
  }
  std::istringstream file(ReadFile(LogFiles(logs).at(0)));
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \| INFO  \| )"
                  R"(worker: tick thread=\d i=\d+)");
  int count = 0;
  for (std::string l; std::getline(file, l); ++count) {
    ASSERT_TRUE(std::regex_match(l, line)) << l;
  }
  EXPECT_EQ(count, kThreads * kPerThread);
  EXPECT_EQ(Snapshot().size(), static_cast<size_t>(kDefaultRingSize));
}

TEST_F(LoggingTest, EmitterSeesNewEntriesOnceAndCanBeRemoved) {
  log::Info("before");
  std::vector<std::string> seen;
  SetEmitter([&seen](const Entry& e) {
    seen.push_back(e.message);
    log::Info("emitter logged");  // must not come back to the emitter
  });
  log::Info("one");
  SetEmitter(nullptr);
  log::Info("two");
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
  EXPECT_EQ(Snapshot().size(), 4u);
}

}  // namespace
}  // namespace kestrune::platform::logging
