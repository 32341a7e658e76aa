/*
 * Checks the self-update wiring through a real container: the purge of old sessions at start-up, a
 * check against a local signed release feed, and the choice between the build's feed and a test
 * feed. The container tests work in the fixture's own home folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/app/updates_wiring.hpp"
#include "internal/platform/updater/updater_testing.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
namespace updater_kit = platform::updater::testkit;

using UpdatesWiringTest = testkit::HomeTest;

TEST_F(UpdatesWiringTest, TheStartPurgesEarlierUpdateSessions) {
  const fs::path session = fs::path(Home()) / "updates" / "1700000000000000000";
  fs::create_directories(session);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // launcher starts.
  std::ofstream(session / "Kestrune-Launcher-v9.0.0-linux-amd64.tar.gz") << "x";
  std::unique_ptr<Container> app = Start();
  ASSERT_TRUE(app);
  testkit::NoWindow window;
  testkit::StartUp(*app, window, base::Context::Background());
  // Shut-down joins the purge.
  app->Shutdown(base::Context::Background());
  // The whole folder has to be gone, not just the session in it.
  EXPECT_FALSE(fs::exists(fs::path(Home()) / "updates"));
}

TEST_F(UpdatesWiringTest, ChecksTheConfiguredFeed) {
  updater_kit::TestKey key;
  updater_kit::ReleaseServer server;
  server.SetReleases({updater_kit::SignedRelease(
      "v99.0.0-beta.1", updater_kit::ReleaseArchive("kestrune", "#!/bin/sh\n"),
      key, true)});
  // The server's certificate is written out before the container is built, as the options pass it
  // by path.
  const std::string ca = TempPath("ca.pem");
  std::ofstream(ca) << server.CertificatePEM();
  auto app =
      NewWithHome(Home(), Options{.release_url = server.ApiUrl(),
                                  .update_public_keys = {key.PublicKeyLine()},
                                  .extra_ca_file = ca});
  ASSERT_TRUE(app) << app.error().Text();
  updates::Service& service = *(*app)->services().Get<UpdateServices>().updates;

  // The feed offers nothing but a beta, so the stable channel has no release to report and the
  // check fails.
  base::Result<updates::Update> stable =
      service.Check(base::Context::Background(), "stable");
  EXPECT_EQ(stable.error().Text(),
            "UPDATE_UNAVAILABLE: Could not check for launcher updates");
  base::Result<updates::Update> prerelease =
      service.Check(base::Context::Background(), "prerelease");
  ASSERT_TRUE(prerelease) << prerelease.error().Text();
  EXPECT_TRUE(prerelease->available);
  EXPECT_TRUE(prerelease->prerelease);
  // The tag's leading "v" is dropped: "v99.0.0-beta.1" is reported as "99.0.0-beta.1".
  EXPECT_EQ(prerelease->version, "99.0.0-beta.1");
  EXPECT_EQ(prerelease->installed_version, service.CurrentVersion());
  // The test binary is no installed launcher.
  EXPECT_EQ(prerelease->installation_mode, "portable");
}

TEST(ReleaseFeedTest, ATestFeedServesAsItsOwnHosts) {
  // These expected values are build settings, so a build configured differently fails here.
  const ReleaseFeed build = ReleaseFeedFor("");
  EXPECT_EQ(build.hosts.web_host, "github.com");
  EXPECT_EQ(build.hosts.content_domain, "githubusercontent.com");
  EXPECT_EQ(build.repository, "Dornvalesco/Kestrune-launcher");
  EXPECT_EQ(build.api_url, "https://api.github.com");
  const ReleaseFeed test = ReleaseFeedFor("https://localhost:4321");
  EXPECT_EQ(test.api_url, "https://localhost:4321");
  // The port stays in the API address but is no part of the host names.
  EXPECT_EQ(test.hosts.web_host, "localhost");
  EXPECT_EQ(test.hosts.content_domain, "localhost");
  EXPECT_EQ(BuildUpdatePublicKeys(), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(BuildPackageManaged());
}

}  // namespace
}  // namespace kestrune::app
