// A temporary home for start-up tests: HOME and every XDG folder point into
// it while the test runs, and the process-wide log is reset around it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/transport/bridge/shell_ports.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app::testkit {

// The window of a container started without one: its calls do nothing.
class NoWindow final : public bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override {}
};

// Startup as the launcher's window calls it, then the wait the page's calls
// make: for the start-up repairs and what follows them. Their failure fails
// the test.
inline void StartUp(Container& app, bridge::WindowControl& window,
                    const base::Context& ctx = base::Context::Background()) {
  app.Startup(ctx, window);
  base::Status started = app.AwaitStartup();
  EXPECT_TRUE(started) << started.error().Text();
}

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
          "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* old = getenv(name);
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      std::filesystem::path dir = temp_ / name;
      std::filesystem::create_directories(dir);
      setenv(name, dir.c_str(), 1);
    }
    platform::logging::Setup(platform::logging::kDefaultRingSize);
  }

  void TearDown() override {
    platform::logging::SetEmitter({});
    platform::logging::SetLogDirectory("");
    platform::logging::SetFileHeader("");
    base::log::SetHandler(nullptr);
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // NewWithHome on Home(); null, and a test failure, when it fails. The
  // start-up repairs wait for Startup.
  std::unique_ptr<Container> Start() {
    auto container = NewWithHome(Home());
    EXPECT_TRUE(container) << container.error().Text();
    return container ? std::move(*container) : nullptr;
  }

  // Start, then StartUp without a window: the container as the page's first
  // call finds it, every repair done.
  std::unique_ptr<Container> StartRepaired() {
    std::unique_ptr<Container> container = Start();
    if (container) StartUp(*container, no_window_);
    return container;
  }

  // The home folder of the data-folder manager, inside the temporary one.
  std::string Home() const { return (temp_ / "home" / "kestrune").string(); }
  std::string DatabasePath() const { return Home() + "/kestrune.db"; }
  std::string TempPath(const std::string& name) const {
    return (temp_ / name).string();
  }

  testsupport::TempDir temp_{"kestrune-app"};

 private:
  NoWindow no_window_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

inline mode_t PermissionBits(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Descriptors of this process open on the database or its side files.
inline int OpenDescriptorsOn(const std::string& database) {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(entry, ec);
    if (!ec && target.string().starts_with(database)) ++count;
  }
  return count;
}

// Runs one statement on the database file directly, outside the store.
inline void ExecSql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// The first column of the first row of a query, as text.
inline std::string QueryText(const std::string& database,
                             const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      if (text) out = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// The lines of the one log file in the data folder's logs folder.
inline std::vector<std::string> LogFileLines(const std::string& data_root) {
  (void)platform::logging::FlushFileLog();
  std::vector<std::string> lines;
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(data_root + "/logs")) {
    files.push_back(entry.path());
  }
  EXPECT_EQ(files.size(), 1u);
  if (files.empty()) return lines;
  std::string text = testsupport::ReadFile(files.front());
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace kestrune::app::testkit
