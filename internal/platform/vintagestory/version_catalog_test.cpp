/*
 * Runs the adapter over a real library catalog and a fake server, first with a good list and then
 * with a failure. A clock held by the test is moved forward between the two calls, so that the
 * second one reaches the server.
 */
#include "internal/platform/vintagestory/version_catalog.hpp"

#include <gtest/gtest.h>

#include "testing/fake_server.hpp"
#include "velquist/versions/catalog.hpp"

namespace kestrune::platform::vintagestory {
namespace {

TEST(VersionCatalogTest, CopiesReleasesAndPassesFailuresOn) {
  testsupport::FakeServer server;
  // The first request gets a single release, the second a 500.
  server.Get("/stable-unstable.json",
             testsupport::Sequence(
                 {testsupport::Respond(200, R"({"1.2.0": {"linux": {
                   "filename": "vs_client_linux-x64_1.2.0.tar.gz",
                   "filesize": "2 MB", "md5": "0123456789abcdef0123456789abcdef",
                   "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.2.0.tar.gz"},
                   "latest": 1}}})"),
                  testsupport::Respond(500, "down")}));
  server.Start();
  velquist::versions::CatalogOptions options;
  options.download_host = "cdn.example.test";
  options.platform = "linux";
  options.architecture = "amd64";
  auto now = std::chrono::steady_clock::now();
  // Captured by reference, so changing `now` later moves the library's clock without any waiting.
  options.now = [&now] { return now; };
  velquist::versions::Catalog library({.base_url = server.BaseUrl()}, options);
  library.SetRetryPolicy({1, std::chrono::milliseconds(1),
                          std::chrono::milliseconds(1),
                          std::chrono::milliseconds(1)});
  // Declared after the library catalog it refers to, and so destroyed before it.
  VersionCatalog catalog(library);

  auto listed = catalog.List(base::Context());
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  const versions::AvailableGameVersion& entry = listed->front();
  EXPECT_EQ(entry.id, "1.2.0");
  EXPECT_EQ(entry.name, "1.2.0");
  EXPECT_EQ(entry.platform, "linux");
  EXPECT_EQ(entry.architecture, "amd64");
  EXPECT_EQ(entry.filename, "vs_client_linux-x64_1.2.0.tar.gz");
  // The feed gives the size as the text "2 MB", which is read in decimal units: 2 x 1,000,000
  // bytes.
  EXPECT_EQ(entry.download_size, 2000000);
  EXPECT_EQ(entry.checksum, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(entry.checksum_algorithm, "md5");
  EXPECT_TRUE(entry.latest);
  EXPECT_FALSE(entry.installed);
  EXPECT_FALSE(entry.install_status);

  // Six minutes exceed the five for which the library keeps its list. Without this step the second
  // call would be answered from the cache and never see the 500.
  now += std::chrono::minutes(6);
  auto failed = catalog.List(base::Context());
  ASSERT_FALSE(failed);
  // The library's own sentinel must still be found, since the adapter does not translate failures.
  EXPECT_TRUE(base::Is(failed.error(),
                       velquist::versions::kErrVersionCatalogUnavailable));
}

}  // namespace
}  // namespace kestrune::platform::vintagestory
