/*
 * Runs release checks end to end against a testkit::ReleaseServer, and tests the checksum, asset
 * name, version and redirect helpers on their own. A fixture test first sets the server's release
 * list, then calls Check, which builds a new Source from the server's client and config and asks
 * once. Failures are compared by their text, so rewording an error breaks these tests. The last
 * test sends downloads through the same client and counts requests and waits to show where a
 * redirect chain stops.
 */
#include "internal/platform/updater/release_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/updater/updater_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::updater {
namespace {

using ::testing::HasSubstr;
using testkit::FakeAsset;
using testkit::FakeRelease;

// A release with the Linux archive of its version, listed with its digest.
FakeRelease Release(std::string tag, bool prerelease = false) {
  // Canonical versions start with "v", so substr(1) drops it: "v1.3.0" and "1.3.0" both give
  // 1.3.0. A tag such as "latest" or "" has no canonical form and is used as it stands; substr(1)
  // on the empty text would throw.
  const std::string canonical = CanonicalVersion(tag);
  const std::string version = canonical.empty() ? tag : canonical.substr(1);
  const std::string name = *AssetNameForPlatform(version, "linux", "amd64", "");
  // The body carries the tag as written, so "v1.3.0" and "1.3.0" get different bytes and digests
  // although their archives share a name.
  const std::string body = "archive of " + tag;
  // Tests reach into this by position: the archive is assets[0], the manifest assets[1]. Keep that
  // order when adding assets. The blanks and newlines around the notes are there to be trimmed.
  return FakeRelease{
      .tag = tag,
      .prerelease = prerelease,
      .body = "  notes of " + tag + "\n\n",
      .assets = {{.name = name, .body = body},
                 {.name = "SHA256SUMS",
                  .body = testkit::Sha256Hex(body) + "  " + name + "\n"}},
  };
}

class SourceTest : public ::testing::Test {
 protected:
  // Each call makes its own Source, so a later check in the same test depends only on what the
  // server is set to reply at that moment.
  base::Result<updates::Update> Check(std::string_view running,
                                      std::string_view channel,
                                      std::string mode = "installed") {
    Source source(server_.Client(), server_.Config(mode));
    return source.Check({}, running, channel);
  }
  // The defaults run 1.0.0 on stable, below the v1.1.0 most failure cases list, so an offer would
  // be due if nothing were refused. An unexpected success comes back as "no error" and shows up in
  // the failed comparison.
  std::string CheckError(std::string_view running = "1.0.0",
                         std::string_view channel = "stable") {
    base::Result<updates::Update> update = Check(running, channel);
    return update ? "no error" : update.error().Text();
  }

  testkit::ReleaseServer server_;
};

TEST_F(SourceTest, SelectsAndComparesByChannel) {
  struct Case {
    std::string name;
    std::vector<FakeRelease> releases;
    std::string running;
    std::string channel;
    std::string version;
    // The flags are independent. On stable, a different version is available even when lower:
    // 1.2.0 for a running 1.3.0 sets both available and downgrade. On the prerelease channel a
    // lower 1.2.0-rc.1 sets downgrade but is not available. Going from 1.3.0-beta.1 to stable
    // 1.3.0 also counts as a downgrade, though 1.3.0 ranks higher.
    bool available, downgrade, prerelease;
  };
  // Takes the release by value, so the mark is set on a copy and returned with it.
  auto draft = [](FakeRelease r) {
    r.draft = true;
    return r;
  };
  // Several lists hold a higher version that must lose: the draft v9.0.0, the marked v2.0.0, and
  // v1.9.0-rc.1, which is a prerelease by its version alone. Numeric prerelease parts compare as
  // numbers, so beta.10 beats beta.2, where a text comparison would pick beta.2.
  const std::vector<Case> cases = {
      {"newer stable with a v",
       {Release("v1.3.0")},
       "1.2.0",
       "stable",
       "1.3.0",
       true,
       false,
       false},
      {"leaving the prerelease line",
       {Release("v1.3.0")},
       "1.3.0-beta.1",
       "stable",
       "1.3.0",
       true,
       true,
       false},
      {"lower prerelease on the prerelease channel",
       {Release("v1.2.0-rc.1", true)},
       "1.3.0",
       "prerelease",
       "1.2.0-rc.1",
       false,
       true,
       true},
      {"lower stable on the stable channel",
       {Release("1.2.0")},
       "v1.3.0",
       "stable",
       "1.2.0",
       true,
       true,
       false},
      {"same version",
       {Release("v1.3.0")},
       "1.3.0",
       "stable",
       "1.3.0",
       false,
       false,
       false},
      {"words, empty tags and drafts never win",
       {Release("latest"), Release(""), draft(Release("v9.0.0")),
        Release("v1.1.0")},
       "1.0.0",
       "stable",
       "1.1.0",
       true,
       false,
       false},
      {"stable skips marked and versioned prereleases",
       {Release("v2.0.0", true), Release("v1.9.0-rc.1"), Release("v1.5.0")},
       "1.0.0",
       "stable",
       "1.5.0",
       true,
       false,
       false},
      {"prerelease channel takes the highest of all",
       {Release("v1.5.0"), Release("v2.0.0-beta.2", true),
        Release("v2.0.0-beta.10", true)},
       "1.0.0",
       "prerelease",
       "2.0.0-beta.10",
       true,
       false,
       true},
      {"short tags count",
       {Release("v2")},
       "1.9.9",
       "stable",
       "2.0.0",
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetReleases(c.releases);
    base::Result<updates::Update> got = Check(c.running, c.channel);
    // ASSERT leaves the whole test, so the cases after a failing one do not run; the trace above
    // names the one that stopped it.
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->version, c.version);
    EXPECT_EQ(got->installed_version, CanonicalVersion(c.running).substr(1));
    EXPECT_EQ(got->available, c.available);
    EXPECT_EQ(got->downgrade, c.downgrade);
    EXPECT_EQ(got->prerelease, c.prerelease);
    // Without an offer the version fields are still filled, but the asset name and installation
    // mode stay empty.
    if (c.available) {
      EXPECT_EQ(got->asset_name,
                "Kestrune-Launcher-v" + c.version + "-linux-amd64.tar.gz");
      EXPECT_EQ(got->installation_mode, "installed");
      // SHA-256 has 32 bytes, two hex digits each.
      EXPECT_EQ(got->sha256.size(), 64u);
    } else {
      EXPECT_EQ(got->asset_name, "");
      EXPECT_EQ(got->installation_mode, "");
    }
  }
}

TEST_F(SourceTest, FillsTheOfferFromTheListedRelease) {
  FakeRelease release = Release("v1.3.0");
  // The signature is looked up as the archive's name plus ".minisig". It is optional for a check:
  // the releases of the channel test carry none and still give offers.
  release.assets.push_back(
      {.name = release.assets[0].name + ".minisig", .body = "sig"});
  server_.SetReleases({release});
  base::Result<updates::Update> got = Check("1.2.0", "stable", "portable");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->release_notes, "notes of v1.3.0");
  EXPECT_EQ(got->release_page_url,
            server_.WebOrigin() +
                "/Dornvalesco/Kestrune-launcher/releases/tag/v1.3.0");
  EXPECT_EQ(got->download_url,
            server_.AssetUrl("v1.3.0", release.assets[0].name));
  EXPECT_EQ(got->signature_url,
            server_.AssetUrl("v1.3.0", release.assets[0].name + ".minisig"));
  EXPECT_EQ(got->asset_size,
            static_cast<int64_t>(release.assets[0].body.size()));
  // This digest is read from the manifest; the check does not fetch the archive to compute it.
  EXPECT_EQ(got->sha256, testkit::Sha256Hex(release.assets[0].body));
  EXPECT_EQ(got->installation_mode, "portable");
}

TEST_F(SourceTest, EqualVersionsTakeTheFirstListedWithItsOwnTag) {
  FakeRelease with_v = Release("v1.3.0");
  FakeRelease without_v = Release("1.3.0");
  // Both tags become v1.3.0 and both archives have the same name, so only the tag in the address
  // tells them apart. An address rebuilt from the canonical version would point to "v1.3.0" and
  // fail here.
  server_.SetReleases({without_v, with_v});
  base::Result<updates::Update> got = Check("1.0.0", "stable");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->download_url,
            server_.AssetUrl("1.3.0", without_v.assets[0].name));
}

TEST_F(SourceTest, SendsItsHeaders) {
  server_.SetReleases({Release("v1.1.0")});
  ASSERT_TRUE(Check("1.0.0", "stable"));
  std::vector<testsupport::RecordedRequest> requests =
      server_.Server().Requests();
  // One request for the list, then one for the manifest. A third would mean that the check had
  // begun to fetch more, such as the archive.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target,
            "/repos/Dornvalesco/Kestrune-launcher/releases?per_page=100");
  EXPECT_EQ(requests[0].Header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Kestrune-Launcher-Updater");
  EXPECT_EQ(
      requests[1].path,
      "/Dornvalesco/Kestrune-launcher/releases/download/v1.1.0/SHA256SUMS");
  EXPECT_EQ(requests[1].Header("User-Agent"), "Kestrune-Launcher-Updater");
}

TEST_F(SourceTest, ListFailures) {
  server_.SetListReply(500, "{}");
  EXPECT_EQ(CheckError(), "GitHub Releases returned HTTP 500");
  server_.SetListReply(200, "[{\"tag_name\": 5}]");
  EXPECT_THAT(CheckError(), HasSubstr("decode GitHub Releases response: "));
  // A list longer than 2 MiB is cut there and cannot be read.
  std::string big = "[{\"tag_name\":\"v1.1.0\",\"body\":\"" +
                    std::string(kMaxReleaseListBytes, 'x') + "\"}]";
  // The padding alone fills the limit, so with the text before it the cut falls inside the "body"
  // string and leaves it open. Uncut, the list is well-formed JSON, so the decode error comes from
  // the limit.
  server_.SetListReply(200, big);
  EXPECT_THAT(CheckError(), HasSubstr("decode GitHub Releases response: "));
}

TEST_F(SourceTest, RefusesWhatItCannotOffer) {
  // The version itself looks stable; the prerelease mark alone keeps it off the stable channel.
  server_.SetReleases({Release("v1.1.0", true)});
  EXPECT_EQ(CheckError("1.0.0", "stable"),
            "no trusted launcher release is available for channel stable");
  EXPECT_EQ(CheckError("1.0.0", "nightly"),
            "invalid launcher update channel \"nightly\"");
  EXPECT_EQ(CheckError("one", "prerelease"),
            "invalid installed version \"one\"");

  // Only the archive is removed. The manifest still names it, which is not enough: the asset must
  // be in the release's own list.
  FakeRelease no_asset = Release("v1.1.0");
  no_asset.assets.erase(no_asset.assets.begin());
  server_.SetReleases({no_asset});
  EXPECT_EQ(CheckError(),
            "release asset \"Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz\" is "
            "unavailable");

  FakeRelease empty_asset = Release("v1.1.0");
  // A listed size of 0 counts as no asset at all.
  empty_asset.assets[0].size = 0;
  server_.SetReleases({empty_asset});
  EXPECT_THAT(CheckError(), HasSubstr("is unavailable"));

  FakeRelease no_manifest = Release("v1.1.0");
  no_manifest.assets.pop_back();
  server_.SetReleases({no_manifest});
  EXPECT_EQ(CheckError(), "release checksum manifest is unavailable");

  // Three hex digits are no SHA-256 digest, so the line is passed over and the error is the same
  // as for a name the manifest lacks.
  FakeRelease wrong_digest = Release("v1.1.0");
  wrong_digest.assets[1].body = "abc  " + wrong_digest.assets[0].name + "\n";
  server_.SetReleases({wrong_digest});
  EXPECT_EQ(
      CheckError(),
      "SHA-256 checksum for \"Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz\" "
      "is unavailable");

  // Here the manifest is listed but its download fails, which gives the HTTP status instead of "is
  // unavailable".
  FakeRelease unserved_manifest = Release("v1.1.0");
  unserved_manifest.assets[1].status = 404;
  server_.SetReleases({unserved_manifest});
  EXPECT_EQ(CheckError(), "release checksums returned HTTP 404");
}

TEST_F(SourceTest, RefusesAddressesOutsideTheRelease) {
  const std::string name = "Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz";
  const std::string origin = server_.WebOrigin();
  const std::string good = server_.AssetUrl("v1.1.0", name);
  struct Case {
    std::string name;
    // Values 0 to 2 index release.assets directly; 3 is no index and selects html_url instead.
    size_t asset;  // 0 archive, 1 manifest, 2 signature, 3 page
    std::string url;
  };
  // Each address breaks one rule and leaves the rest of the release as it was. For plain http,
  // substr(5) drops "https" from the good address and "http" is put before the remaining "://".
  const std::vector<Case> cases = {
      {"query", 0, good + "?x=1"},
      {"fragment", 0, good + "#top"},
      {"foreign host", 0,
       "https://127.0.0.1:1/Dornvalesco/Kestrune-launcher/releases/download/"
       "v1.1.0/" +
           name},
      {"plain http", 0, "http" + good.substr(5)},
      {"other repository", 0,
       origin + "/someone/Kestrune-launcher/releases/download/v1.1.0/" + name},
      {"other tag", 0,
       origin + "/Dornvalesco/Kestrune-launcher/releases/download/v1.0.0/" +
           name},
      {"manifest elsewhere", 1, origin + "/SHA256SUMS"},
      {"signature elsewhere", 2, origin + "/x.minisig"},
      {"page of another tag", 3,
       origin + "/Dornvalesco/Kestrune-launcher/releases/tag/v1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelease release = Release("v1.1.0");
    // Appended third, so it lands at index 2, which the signature case overwrites.
    release.assets.push_back({.name = name + ".minisig", .body = "sig"});
    if (c.asset == 3) {
      release.html_url = c.url;
    } else {
      release.assets[c.asset].url = c.url;
    }
    server_.SetReleases({release});
    EXPECT_EQ(CheckError(), "untrusted GitHub release URL");
  }
}

TEST_F(SourceTest, AReleasePageOutsideTheRepositoryFailsEvenWithoutAnOffer) {
  // The release equals the running 1.0.0, so no offer is due. The page address must be checked all
  // the same, before or apart from the question of availability.
  FakeRelease release = Release("v1.0.0");
  release.html_url = "https://localhost/elsewhere";
  server_.SetReleases({release});
  EXPECT_EQ(CheckError("1.0.0"), "untrusted GitHub release URL");
}

TEST(FindChecksumTest, ReadsTheManifestForms) {
  const std::string digest(64, 'a');
  const std::string upper(64, 'A');
  struct Case {
    std::string manifest;
    std::optional<std::string> want;
  };
  // A digest needs exactly 64 hex digits: 63 digits or a "g" void the line. Upper case is accepted
  // and lowered, and "\r" before the newline is ignored. In the last case the bad line does not
  // end the search: the next one for the same name gives the digest, even without a final newline.
  const std::vector<Case> cases = {
      {digest + "  file.tar.gz\n", digest},
      {digest + " *file.tar.gz\n", digest},
      {upper + "  file.tar.gz\r\n", digest},
      {digest + "  file.tar.gz  extra\n", std::nullopt},
      {std::string(63, 'a') + "  file.tar.gz\n", std::nullopt},
      {std::string(64, 'g') + "  file.tar.gz\n", std::nullopt},
      {digest + "  other.tar.gz\n", std::nullopt},
      {"bad  file.tar.gz\n" + std::string(64, 'b') + "  file.tar.gz",
       std::string(64, 'b')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindChecksum(c.manifest, "file.tar.gz"), c.want) << c.manifest;
  }
}

TEST(AssetNameForPlatformTest, NamesEachPlatformsAsset) {
  EXPECT_EQ(*AssetNameForPlatform("1.2.3", "linux", "amd64", ""),
            "Kestrune-Launcher-v1.2.3-linux-amd64.tar.gz");
  EXPECT_EQ(*AssetNameForPlatform("1.2.3", "linux", "amd64", "deb"),
            "Kestrune-Launcher-v1.2.3-linux-amd64.deb");
  // The package kind matters on Linux only: "deb" changes nothing in the Windows name.
  EXPECT_EQ(*AssetNameForPlatform("1.2.3", "windows", "amd64", "deb"),
            "Kestrune-Launcher-v1.2.3-windows-amd64-installer.exe");
  EXPECT_EQ(AssetNameForPlatform("1.2.3", "darwin", "amd64", "").error().Text(),
            "launcher updates are unsupported on platform darwin");
  EXPECT_EQ(AssetNameForPlatform("1.2.3", "linux", "arm64", "").error().Text(),
            "launcher updates are unsupported on architecture arm64");
}

TEST(CanonicalVersionTest, AddsTheVAndTheMissingParts) {
  EXPECT_EQ(CanonicalVersion(" 1.2.3 "), "v1.2.3");
  EXPECT_EQ(CanonicalVersion("v1"), "v1.0.0");
  EXPECT_EQ(CanonicalVersion("v1.2"), "v1.2.0");
  // Build metadata is dropped, while the prerelease part stays because it affects the order of
  // versions.
  EXPECT_EQ(CanonicalVersion("1.2.3-rc.1+build.5"), "v1.2.3-rc.1");
  // Semantic versioning forbids leading zeros in the numbers, so this is refused rather than read
  // as 1.2.3.
  EXPECT_EQ(CanonicalVersion("01.2.3"), "");
  EXPECT_EQ(CanonicalVersion("latest"), "");
  EXPECT_EQ(CanonicalVersion(""), "");
}

TEST(CheckUpdateRedirectTest, AllowsFourHopsInsideTheReleaseHosts) {
  const ReleaseHosts hosts{"github.com", "githubusercontent.com"};
  struct Case {
    std::string url;
    // Requests already sent when the redirect arrives. The first request counts too, so the fourth
    // redirect comes with 4 and passes, the fifth with 5 and is refused.
    int requests;
    std::string want;  // empty: allowed
  };
  const std::string untrusted =
      "update download redirected to an untrusted host";
  // Host names compare without regard to case, and a port is allowed. The content domain matches
  // only as a parent: the bare domain fails, and so does "evilgithubusercontent.com", which ends
  // in the same letters but has no dot before them. The web host must match whole, not as a
  // prefix.
  const std::vector<Case> cases = {
      {"https://objects.githubusercontent.com/x", 1, ""},
      {"https://GitHub.com:443/x", 4, ""},
      {"https://objects.githubusercontent.com/x", 5,
       "too many update download redirects"},
      {"http://objects.githubusercontent.com/x", 1, untrusted},
      {"https://githubusercontent.com/x", 1, untrusted},
      {"https://evilgithubusercontent.com/x", 1, untrusted},
      {"https://github.com.evil.org/x", 1, untrusted},
  };
  for (const Case& c : cases) {
    base::Status got = CheckUpdateRedirect(hosts, c.url, c.requests);
    EXPECT_EQ(got ? std::string() : got.error().Text(), c.want) << c.url;
  }
}

// The self-update's downloads go through the same client. A refused
// redirect is final: sending again would be redirected the same way.
TEST(UpdateClientTest, FollowsFourHopsIntoTheContentDomainAndNoMore) {
  testkit::ReleaseServer server;
  struct Case {
    std::string name;
    int redirects;
    testkit::FinalHop last;
    bool ok;
    // Requests that reach the server. Four hops make 1 + 4 = 5. With five hops the last redirect
    // is refused before it is followed, so the count is 5 again; a foreign host as second hop
    // stops at 2.
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"four hops", 4, testkit::FinalHop::kContentHost, true, 5},
      {"five hops", 5, testkit::FinalHop::kContentHost, false, 5},
      {"to plain http", 1, testkit::FinalHop::kPlainHttp, false, 1},
      {"to a foreign host", 2, testkit::FinalHop::kForeignHost, false, 2},
  };
  testsupport::TempDir dir;
  int waits = 0;
  // The callback takes the place of the pause before another attempt. It counts and returns at
  // once, so a retry would show in the count without slowing the test.
  downloader::HttpDownloader http(server.Client(),
                                  [&](const base::Context&, base::Duration) {
                                    ++waits;
                                    return true;
                                  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits = 0;
    // The server is shared by all cases and its count keeps growing, so each case measures the
    // difference from here.
    const size_t before = server.Server().RequestCount();
    server.SetReleases({FakeRelease{.tag = "v1.1.0",
                                    .assets = {{.name = "file",
                                                .body = "content",
                                                .redirects = c.redirects,
                                                .final_hop = c.last}}}});
    // One file per case: a shared path would let the file of an earlier success satisfy or break
    // the existence check below.
    const std::string dest = (dir / c.name).string();
    base::Status got = http.Download(
        {},
        {.url = server.AssetUrl("v1.1.0", "file"), .destination_path = dest},
        nullptr);
    EXPECT_EQ(static_cast<bool>(got), c.ok) << (got ? "" : got.error().Text());
    // A refused download must leave nothing at the destination.
    EXPECT_EQ(std::filesystem::exists(dest), c.ok);
    EXPECT_EQ(server.Server().RequestCount() - before, c.requests);
    EXPECT_EQ(waits, 0) << "sent again";
  }
}

}  // namespace
}  // namespace kestrune::platform::updater
