/*
 * Calls the settings controller as the page does, by method name and JSON arguments through a
 * dispatcher, and checks the JSON or error text that comes back. The fixture joins a settings
 * reader and service to a repository in memory and puts test doubles in place of the dialogs, the
 * opener and the lifecycle; the tests script those doubles first and read their records
 * afterwards. The last test leaves the controller out and tries the external link check directly.
 */
#include "internal/transport/bridge/settings_controller.hpp"

#include <gtest/gtest.h>

#include "base/fserror.hpp"
#include "internal/transport/bridge/controllers_testing.hpp"
#include "internal/transport/bridge/external_links.hpp"
#include "internal/settings/settings_testing.hpp"

namespace kestrune::bridge {
namespace {

using Kind = testkit::ScriptedDialogs::Kind;

// GoogleTest builds a new fixture for each test, so save counts, queued answers and opened
// addresses never carry over from one test to the next.
class SettingsControllerTest : public ::testing::Test {
 protected:
  Reply Call(std::string method, Json args = Json::array()) {
    return dispatcher_.Dispatch(
        bridge::Call{"SettingsController", std::move(method), std::move(args)});
  }

  settings::MemoryRepository repository_;
  settings::Reader reader_{repository_,
                           [](std::string_view t) { return std::string(t); }};
  settings::Service service_{repository_, reader_, nullptr};
  testkit::RecordingOpener opener_;
  testkit::ScriptedDialogs dialogs_;
  testkit::BackgroundLifecycle lifecycle_;
  // Must stay below the members whose addresses it takes: members are built in declaration order
  // and destroyed in reverse, so the bound controller never outlives what its ports point to.
  Dispatcher dispatcher_ = [this] {
    Dispatcher d;
    SettingsController::BindTo(
        d, std::make_shared<SettingsController>(SettingsController::Ports{
               .reader = &reader_,
               .service = &service_,
               .dialogs = &dialogs_,
               .opener = &opener_,
               .lifecycle = &lifecycle_,
               .optimum_guide_url = "https://example.org/optimum",
           }));
    return d;
  }();
};

TEST_F(SettingsControllerTest, AnswersEmptyListsAndMapsAndRejectsInvalidValues) {
  Reply got = Call("GetSettings");
  ASSERT_TRUE(got.ok) << got.body;
  Json stored = Json::parse(got.body);
  EXPECT_EQ(stored["globalLaunchArguments"], Json::array());
  EXPECT_EQ(stored["globalEnvironmentVariables"], Json::object());
  EXPECT_EQ(stored["librarySort"], "lastPlayed");

  // One field of an otherwise accepted answer is altered, so nothing else can cause the rejection;
  // 11 is the first value past the limit of 10.
  Json invalid = stored;
  invalid["downloadsParallel"] = 11;
  Reply rejected = Call("UpdateSettings", Json::array({invalid}));
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.body,
            "VALIDATION_ERROR: Parallel downloads must be between 1 and 10");
  // Validation has to come before storage: a rejected update must not save even once.
  EXPECT_EQ(repository_.Saves(), 0);

  Json changed = stored;
  changed["globalLaunchArguments"] = Json::array({"-x"});
  changed["closeToTray"] = false;
  Reply saved = Call("UpdateSettings", Json::array({changed}));
  ASSERT_TRUE(saved.ok) << saved.body;
  // Compares the whole object, so a field that is lost or altered on the way through the service
  // fails the test, not just the two changed ones.
  EXPECT_EQ(Json::parse(saved.body), changed);
}

TEST_F(SettingsControllerTest, OpenDirectoryTellsAMissingFolderFromOtherFailures) {
  opener_.directory_failure = base::kErrNotExist;
  EXPECT_EQ(Call("OpenDirectory", Json::array({"/gone"})).body,
            "VALIDATION_ERROR: Directory not found");
  // A failure other than "not exist" gets a general message, and the opener's own text does not
  // reach the page.
  opener_.directory_failure = base::Error("start xdg-open: no such program");
  EXPECT_EQ(Call("OpenDirectory", Json::array({"/here"})).body,
            "FILE_PERMISSION_DENIED: Could not open the directory");
  opener_.directory_failure = {};
  EXPECT_TRUE(Call("OpenDirectory", Json::array({"/here"})).ok);
  EXPECT_TRUE(Call("OpenOptimumInstallationGuide").ok);
  // The two failed attempts leave no entry, so "/here" appears once although it was asked for
  // twice.
  EXPECT_EQ(opener_.Opened(), (std::vector<std::string>{
                                  "dir:/here", "url:https://example.org/optimum"}));
}

TEST_F(SettingsControllerTest, DialogsShowTheirTitleAndOneFilter) {
  // One answer for three dialogs: the first takes it and the other two count as cancelled, which
  // gives an empty list for several files and an empty string for a single folder.
  dialogs_.Answer("/games/vs.tar.gz");
  EXPECT_EQ(Call("SelectGameArchive").body, "\"/games/vs.tar.gz\"");
  EXPECT_EQ(Call("SelectModFiles").body, "[]");  // cancelled
  EXPECT_EQ(Call("SelectDataFolder").body, "\"\"");
  const auto shown = dialogs_.Shown();
  // An assertion rather than an expectation, because the indexing below would read past the end of
  // a shorter list.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, Kind::kOpenFile);
  EXPECT_EQ(shown[0].dialog.title, "Select a Vintage Story archive");
  ASSERT_EQ(shown[0].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[0].dialog.filters[0].patterns, "*.zip;*.tar.gz;*.tgz");
  EXPECT_EQ(shown[1].kind, Kind::kOpenFiles);
  ASSERT_EQ(shown[1].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[1].dialog.filters[0].name, "Vintage Story mods");
  EXPECT_EQ(shown[2].kind, Kind::kOpenFolder);
  EXPECT_TRUE(shown[2].dialog.filters.empty());
}

TEST(ExternalLinksTest, OnlyAbsoluteHttpAddressesWithAHostOpen) {
  struct Case {
    const char* address;
    bool opens;
  } cases[] = {
      {"https://example.org/page", true},
      {"HTTPS://example.org", true},
      {"Http://example.org:8080/x?y", true},
      {"ftp://x", false},
      {"https://", false},
      {"https:///path", false},
      {"example.org", false},
      {"word", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // A new opener for each address, so the count below is 0 or 1 for this case alone.
    testkit::RecordingOpener opener;
    base::Status opened = OpenExternalUrl(opener, c.address);
    EXPECT_EQ(opened.has_value(), c.opens) << c.address;
    EXPECT_EQ(opener.Opened().size(), c.opens ? 1u : 0u) << c.address;
    if (!c.opens) {
      EXPECT_EQ(opened.error().Text(),
                "INVALID_URL: only http and https links can be opened");
    }
  }
}

}  // namespace
}  // namespace kestrune::bridge
