// The log controller over the launcher's real log and owner-only files.
#include "internal/transport/bridge/log_controller.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "internal/app/log_wiring.hpp"
#include "internal/buildinfo/version.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/transport/bridge/controllers_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

using bridge::CutAtCodePoint;
using bridge::Dispatcher;
using bridge::FormatSupportLog;
using bridge::Json;
using bridge::kMaxPageLogMessageBytes;
using bridge::LogController;
using bridge::Reply;
using bridge::SupportLogData;
namespace testkit = bridge::testkit;
using Kind = testkit::ScriptedDialogs::Kind;

namespace logging = platform::logging;

// The conversion changes only invalid sequences, so text that comes back unchanged was valid.
bool ValidUtf8(std::string_view text) {
  return base::ToValidUtf8(text) == text;
}

// Binds a real controller to a dispatcher, with scripted dialogs, a fixed clock and the temporary
// folder as home. The port callbacks capture the fixture, so a test can change instances_ or
// fail_mods_ after construction and the controller sees it. dispatcher_ is declared last because
// it needs the completed ports_.
class LogControllerTest : public ::testing::Test {
 protected:
  // The log belongs to the process and outlives a single test, so each test sets it up anew.
  // TearDown runs before dir_ is destroyed, while the log folder still exists.
  void SetUp() override { logging::Setup(); }
  void TearDown() override { logging::SetLogDirectory(""); }

  // Calls by name with JSON arguments, as the page does. The reply body is JSON on success and the
  // plain error text on failure.
  Reply Call(std::string method, Json args = Json::array()) {
    return dispatcher_.Dispatch(
        bridge::Call{"LogController", std::move(method), std::move(args)});
  }

  std::vector<logging::Entry> Entries() { return logging::Snapshot(); }

  testsupport::TempDir dir_;
  ProcessLog log_;
  OwnerOnlyFiles files_;
  testkit::ScriptedDialogs dialogs_;
  testkit::RecordingOpener opener_;
  testkit::BackgroundLifecycle lifecycle_;
  std::vector<instances::Instance> instances_;
  bool fail_mods_ = false;
  LogController::Ports ports_{
      .instances =
          [this](const base::Context&)
          -> base::Result<std::vector<instances::Instance>> {
        return instances_;
      },
      .stored_mods =
          [this](const base::Context&, const std::string&)
          -> base::Result<std::vector<mods::InstalledMod>> {
        if (fail_mods_) return base::Fail("database is locked");
        // Two enabled entries and one default one give the counts 3 and 2 that the support log
        // test expects.
        mods::InstalledMod on, off;
        on.enabled = true;
        return std::vector<mods::InstalledMod>{on, off, on};
      },
      .versions =
          [](const base::Context&)
          -> base::Result<std::vector<versions::GameVersion>> {
        return std::vector<versions::GameVersion>{};
      },
      .log = &log_,
      .files = &files_,
      .dialogs = &dialogs_,
      .opener = &opener_,
      .lifecycle = &lifecycle_,
      .home_folder = dir_.path().string(),
      .now = [] { return base::Time(std::chrono::seconds(1767225600)); },
  };
  Dispatcher dispatcher_ = [this] {
    Dispatcher d;
    LogController::BindTo(d, std::make_shared<LogController>(ports_));
    return d;
  }();
};

TEST_F(LogControllerTest, WriteLogMapsLevelsAndRefusesWhatItCannotRecord) {
  struct Case {
    const char* level;
    const char* message;
    const char* want_level;  // empty: refused with `want_error`
    // Levels are trimmed and matched without regard to case, and a blank one becomes INFO, but
    // "warning" is no alias for WARN. The row with both a bad level and a blank message shows that
    // the level is checked first.
    const char* want_error;
  } cases[] = {
      {"WARN ", "careful", "WARN", ""},
      {"", "plain", "INFO", ""},
      {" Debug", "detail", "DEBUG", ""},
      {"error", "broken", "ERROR", ""},
      {"warning", "x", "", "VALIDATION_ERROR: Unsupported log level: warning"},
      {"warning", "   ", "", "VALIDATION_ERROR: Unsupported log level: warning"},
      {"info", " \t ", "", "VALIDATION_ERROR: Log message must not be empty"},
  };
  for (const Case& c : cases) {
    // Starts every case with an empty record, so that one entry, or none, can be expected each
    // time.
    logging::Setup();
    Reply reply = Call("WriteLog", Json::array({c.level, c.message, Json::object()}));
    if (*c.want_level == '\0') {
      EXPECT_EQ(reply.body, c.want_error) << c.level;
      EXPECT_TRUE(Entries().empty()) << c.level;
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.body;
    ASSERT_EQ(Entries().size(), 1u) << c.level;
    EXPECT_EQ(Entries()[0].level, c.want_level);
    // The message is trimmed, and its source is added as the first attribute.
    EXPECT_EQ(Entries()[0].message,
              std::string(base::TrimSpace(c.message)) + " source=frontend");
  }
}

TEST_F(LogControllerTest, WriteLogKeepsSixteenAttributesAfterTheSource) {
  Json attributes = Json::object();
  // Offers twenty attributes, four more than are kept. The keys k100 to k119 have equal length,
  // and neither they nor the values contain an equals sign.
  for (int i = 0; i < 20; ++i) attributes["k" + std::to_string(100 + i)] = "v";
  ASSERT_TRUE(Call("WriteLog", Json::array({"info", "m", attributes})).ok);
  const std::string message = Entries().at(0).message;
  EXPECT_TRUE(message.starts_with("m source=frontend k"));
  size_t pairs = 0;
  for (size_t at = message.find('='); at != std::string::npos;
       at = message.find('=', at + 1)) {
    ++pairs;
  }
  // Each pair contributes one equals sign: sixteen kept attributes and the source make seventeen.
  EXPECT_EQ(pairs, 17u) << message;
}

TEST_F(LogControllerTest, ALongMessageIsCutAtACodePointBoundary) {
  // Each round adds a two-byte and a three-byte character, so a cut at an arbitrary byte would
  // often split one.
  std::string message;
  while (message.size() < 5000) message += "\xD0\xB6\xE2\x82\xAC";  // "ж€"
  ASSERT_TRUE(Call("WriteLog", Json::array({"info", message, Json::object()})).ok);
  const std::string recorded = Entries().at(0).message;
  // The source is appended after the cut, so it is taken off again, searching from the end, before
  // the length is measured.
  const std::string text = recorded.substr(0, recorded.rfind(" source="));
  EXPECT_LE(text.size(), kMaxPageLogMessageBytes);
  // The longest character here has three bytes, so backing up to a boundary gives away two bytes
  // at most.
  EXPECT_GT(text.size(), kMaxPageLogMessageBytes - 3);
  EXPECT_TRUE(ValidUtf8(text));
  EXPECT_TRUE(message.starts_with(text));

  // The text has five bytes, the last three forming one character. A limit of 4 falls inside that
  // character and backs up to 2, while a limit of 5 keeps it whole.
  EXPECT_EQ(CutAtCodePoint("ab\xE2\x82\xAC", 4), "ab");
  EXPECT_EQ(CutAtCodePoint("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(CutAtCodePoint("abc", 2), "ab");
}

TEST_F(LogControllerTest, APageLineCannotForgeAFileLineOrATerminalEscape) {
  logging::SetLogDirectory(dir_.path() / "logs");
  // Counts line breaks over every file in the folder. The flush comes first, because a line still
  // waiting to be written would be missed.
  const auto lines = [&]() -> long {
    EXPECT_TRUE(logging::FlushFileLog());
    std::string text;
    for (const auto& f : std::filesystem::directory_iterator(dir_.path() / "logs")) {
      text += testsupport::ReadFile(f.path());
    }
    return std::count(text.begin(), text.end(), '\n');
  };
  const auto before = lines();
  // The message holds a line break followed by what looks like a log line of its own. The
  // attribute has a line break in its key and a terminal escape in its value, so all three places
  // are covered.
  ASSERT_TRUE(Call("WriteLog",
                   Json::array({"info",
                                "hello\n2026-01-01 00:00:00.000 | ERROR | forged",
                                {{"k\r\nx", "v\x1b[31m"}}}))
                  .ok);
  // One call adds exactly one line to the file, whatever breaks the page sent.
  EXPECT_EQ(lines(), before + 1);
  const std::string message = Entries().back().message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_EQ(message.find('\x1b'), std::string::npos);
  // The break is kept as a visible backslash and n, so the reader can still see what was sent.
  EXPECT_NE(message.find("\\n2026-01-01"), std::string::npos) << message;
}

TEST_F(LogControllerTest, ListLogsGivesTheNewestLines) {
  for (int i = 0; i < 3; ++i) base::log::Info("line " + std::to_string(i));
  // Zero and negative limits mean no limit, and one larger than the log is no error, so all four
  // values return the three lines.
  for (int64_t limit : {0, -1, 3, 7}) {
    EXPECT_EQ(Json::parse(Call("ListLogs", Json::array({limit})).body).size(), 3u);
  }
  Json newest = Json::parse(Call("ListLogs", Json::array({1})).body);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_NE(newest[0].get<std::string>().find("line 2"), std::string::npos);
}

// Times vary; everything else is fixed.
std::string MaskTimes(std::string text) {
  // Matches only the log line's form, with a space and milliseconds. The "Generated" time is
  // written differently, stays unmasked and is checked against the fixed clock.
  text = std::regex_replace(
      text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"), "TIME");
  return text;
}

TEST_F(LogControllerTest, ExportWritesAPrivateSupportLogWithoutTheHomeFolder) {
  const std::filesystem::path out = dir_.path() / "support.txt";
  // Logs a path inside the home folder, which the export has to shorten to ~/kestrune.
  base::log::Info("wire: data directory ready",
                  {{"root", (dir_.path() / "kestrune").string()}});
  // Queues the path that the save dialog will return, so this has to come before the export.
  dialogs_.Answer(out.string());
  Reply reply = Call("ExportLogs");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body), out.string());

  const auto shown = dialogs_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, Kind::kSaveFile);
  EXPECT_EQ(shown[0].dialog.title, "Export Kestrune launcher logs");
  ASSERT_EQ(shown[0].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[0].dialog.filters[0].name, "Text files (*.txt)");
  EXPECT_EQ(shown[0].dialog.filters[0].patterns, "*.txt");
  // The name is derived from the fixed clock in UTC, which stands at midnight on 1 January 2026.
  EXPECT_EQ(shown[0].dialog.proposed_name,
            "kestrune-logs-20260101-000000.txt");

  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mode has to be exactly 0600: the owner can read and write, and nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = testsupport::ReadFile(out);
  EXPECT_EQ(text.find(dir_.path().string()), std::string::npos) << text;
  // The state of file logging belongs to the process, so the expected line is built from the
  // current status instead of fixed values.
  const logging::FileStatus file = logging::FileLogStatus();
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  EXPECT_EQ(MaskTimes(text),
            "Kestrune Launcher support log\n"
            "Generated: 2026-01-01T00:00:00Z\n"
            "Version: " + buildinfo::Version() + "\n"
            "Platform: linux/amd64\n"
            "Built with: " + logging::BuildToolchain() + "\n"
            "File logging: configured=" + flag(file.configured) +
                " open=" + flag(file.open) + " healthy=" + flag(file.healthy) + "\n"
            "\n"
            "Installed game versions:\n"
            "  none\n"
            "\n"
            "Instances:\n"
            "  none\n"
            "\n"
            "Launcher log:\n"
            "TIME | INFO  | wire: data directory ready root=~/kestrune\n"
            "\n"
            "Credentials, account data, and private paths are never included.\n");
}

TEST_F(LogControllerTest, ExportCountsModsAndWarnsForAnInstanceItCannotRead) {
  instances::Instance a;
  a.id = "i1";
  a.name = "Survival";
  a.game_version_id = "1.21.0";
  instances_ = {a};
  // Calls the controller directly to see the collected data before it is formatted as text.
  SupportLogData data = LogController(ports_).GatherSupportLog(
      base::Context::Background());
  ASSERT_EQ(data.instances.size(), 1u);
  EXPECT_EQ(data.instances[0].mod_count, 3);
  EXPECT_EQ(data.instances[0].enabled_mod_count, 2);
  EXPECT_NE(FormatSupportLog(data).find("  - Survival [1.21.0] mods 3 enabled 2\n"),
            std::string::npos);

  fail_mods_ = true;
  // The instance stays in the list with a count of zero, and a general warning takes the place of
  // the database error, whose text is not passed on.
  data = LogController(ports_).GatherSupportLog(base::Context::Background());
  EXPECT_EQ(data.instances[0].mod_count, 0);
  EXPECT_EQ(data.warnings,
            std::vector<std::string>{"Could not collect installed mod diagnostics."});
  // The warning stands directly below the file logging line, ahead of the list of versions.
  EXPECT_NE(FormatSupportLog(data).find(
                "healthy=false\nWarning: Could not collect installed mod diagnostics.\n"),
            std::string::npos);
}

TEST_F(LogControllerTest, ACancelledExportWritesNothing) {
  // No answer was queued, so the scripted dialog acts as if the user had cancelled. That is a
  // success whose body is an empty JSON string instead of a path.
  Reply reply = Call("ExportLogs");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, "\"\"");
  // Not even a temporary file may remain in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
}  // namespace kestrune::app
