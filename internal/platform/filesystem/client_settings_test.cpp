#include "internal/platform/filesystem/client_settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"
#include "testing/testdata.hpp"

namespace kestrune::platform::filesystem {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Regenerate with KST_UPDATE_GOLDEN=1, then review the diff.
void ExpectGolden(const std::string& actual, std::string_view name) {
  fs::path golden = fs::path(KST_TESTDATA_DIR) / name;
  if (std::getenv("KST_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, testsupport::ReadTestData(KST_TESTDATA_DIR, name)) << name;
}

accounts::Account Alice() {
  accounts::Account account;
  account.username = "Alice";
  account.display_name = "Not used";
  account.uid = "uid-1";
  account.session_key = "key<&>";
  account.session_signature = "sig";
  return account;
}

base::Time FixedTime() {
  return base::Time(std::chrono::seconds(1798675200) +
                    std::chrono::milliseconds(250));
}

class ClientSettingsTest : public ::testing::Test {
 protected:
  std::string Path() const { return (tmp_ / "clientsettings.json").string(); }
  std::string Marker() const { return Path() + ".kestrune-auth-injection"; }

  testsupport::TempDir tmp_;
  ClientSettingsService service_{FixedTime};
};

TEST_F(ClientSettingsTest, InjectIntoAMissingFileCreatesItAndTheMarker) {
  auto cleanup = service_.Inject(Path(), Alice());
  ASSERT_TRUE(cleanup) << cleanup.error().Text();
  ExpectGolden(ReadFile(Path()), "inject_missing.golden");
  EXPECT_EQ(ReadFile(Marker()),
            "{\"version\":1,\"injectedAt\":\"2026-12-31T00:00:00.25Z\"}\n");
  struct stat info;
  ASSERT_EQ(::stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE((*cleanup)());
  ASSERT_TRUE((*cleanup)()) << "a second clean-up finds nothing to do";
  EXPECT_EQ(ReadFile(Path()), "{\n  \"stringsettings\": {}\n}\n");
  EXPECT_FALSE(fs::exists(Marker()));
}

TEST_F(ClientSettingsTest, InjectStripsEverySectionAndWritesThePreferredOne) {
  WriteFile(Path(),
            testsupport::ReadTestData(KST_TESTDATA_DIR, "inject_both.json"));
  auto cleanup = service_.Inject(Path(), Alice());
  ASSERT_TRUE(cleanup) << cleanup.error().Text();
  ExpectGolden(ReadFile(Path()), "inject_both.golden");
  ASSERT_TRUE((*cleanup)());
  ExpectGolden(ReadFile(Path()), "inject_both_cleared.golden");
}

TEST_F(ClientSettingsTest, SanitizeKeepsValueTextsAndStripsAccountValues) {
  auto sanitized = SanitizeClientSettings(
      testsupport::ReadTestData(KST_TESTDATA_DIR, "sanitize.json"));
  ASSERT_TRUE(sanitized) << sanitized.error().Text();
  ExpectGolden(*sanitized, "sanitize.golden");
  auto null_section = SanitizeClientSettings(R"({"stringSettings": null})");
  ASSERT_TRUE(null_section);
  EXPECT_EQ(*null_section, "{\n  \"stringSettings\": null\n}\n");
}

TEST_F(ClientSettingsTest, ClearWithoutKeysLeavesTheFileAndDeletesTheMarker) {
  std::string content =
      "{\"stringsettings\": {\"language\": \"en\"}, \"n\": 1.50}";
  WriteFile(Path(), content);
  WriteFile(Marker(), "stale");
  struct timespec old_time[2] = {{1000000000, 5}, {1000000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path().c_str(), old_time, 0), 0);
  ASSERT_TRUE(service_.Clear(Path()));
  EXPECT_EQ(ReadFile(Path()), content);
  struct stat info;
  ASSERT_EQ(::stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 5);
  EXPECT_FALSE(fs::exists(Marker()));

  fs::remove(Path());
  WriteFile(Marker(), "stale");
  ASSERT_TRUE(service_.Reconcile(Path()));
  EXPECT_FALSE(fs::exists(Path())) << "nothing is created";
  EXPECT_FALSE(fs::exists(Marker()));
}

TEST_F(ClientSettingsTest, UnusableFilesGiveTheirTextsAndStayUntouched) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  std::string at_limit =
      "{\"a\":\"" + std::string(kClientSettingsLimit - 8, 'x') + "\"}";
  std::vector<Case> cases = {
      {"link",
       [](const fs::path& p) { fs::create_symlink("/etc/hostname", p); },
       "read client settings: path is not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); },
       "read client settings: path is not a regular file"},
      {"too large", [&](const fs::path& p) { WriteFile(p, at_limit + " "); },
       "read client settings: file is too large"},
      {"empty", [](const fs::path& p) { WriteFile(p, ""); },
       "invalid client settings: EOF"},
      {"null", [](const fs::path& p) { WriteFile(p, " null "); },
       "invalid client settings: value is not an object"},
      {"array", [](const fs::path& p) { WriteFile(p, "[1]"); },
       "invalid client settings: json: cannot unmarshal array into an object"},
      {"two objects", [](const fs::path& p) { WriteFile(p, "{} {}"); },
       "invalid client settings: multiple JSON values"},
      {"null section",
       [](const fs::path& p) { WriteFile(p, R"({"stringSettings": null})"); },
       "client settings stringsettings must be an object"},
      {"array section",
       [](const fs::path& p) { WriteFile(p, R"({"STRINGSETTINGS": []})"); },
       "client settings stringsettings must be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    fs::path path = dir / "clientsettings.json";
    c.make(path);
    std::string before =
        fs::is_regular_file(fs::symlink_status(path)) ? ReadFile(path) : "";
    auto injected = service_.Inject(path.string(), Alice());
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().Text(), c.error);
    EXPECT_FALSE(fs::exists(path.string() + ".kestrune-auth-injection"));
    auto cleared = service_.Clear(path.string());
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().Text(), c.error);
    if (!before.empty()) {
      EXPECT_EQ(ReadFile(path), before);
    }
  }
  WriteFile(Path(), at_limit);
  EXPECT_EQ(fs::file_size(Path()),
            static_cast<uintmax_t>(kClientSettingsLimit));
  EXPECT_TRUE(service_.Clear(Path())) << "a file of exactly the limit is read";
}

TEST_F(ClientSettingsTest, SanitizeRefusesSectionsThatAreNoObjects) {
  EXPECT_EQ(SanitizeClientSettings(R"({"stringsettings": 1})").error().Text(),
            "client settings string settings must be an object");
  EXPECT_EQ(
      SanitizeClientSettings(R"({"StringListSettings": "x"})").error().Text(),
      "client settings string list settings must be an object");
  EXPECT_EQ(SanitizeClientSettings("{").error().Text(),
            "invalid client settings: unexpected EOF");
}

TEST_F(ClientSettingsTest, AMarkerThatCannotBeWrittenLeavesTheSettingsAlone) {
  WriteFile(Path(), "{}");
  fs::create_directory(Marker());
  auto injected = service_.Inject(Path(), Alice());
  ASSERT_FALSE(injected);
  EXPECT_TRUE(injected.error().Text().starts_with(
      "write authentication injection marker: "))
      << injected.error().Text();
  EXPECT_EQ(ReadFile(Path()), "{}");
}

}  // namespace
}  // namespace kestrune::platform::filesystem
