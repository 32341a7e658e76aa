// The self-update service over the real release source, download manager
// and signature check, against the loopback release server; only the
// hand-over is recorded instead of run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/mutations/mutations_testing.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "internal/platform/updater/release_source.hpp"
#include "internal/platform/updater/signature.hpp"
#include "internal/platform/updater/updater_testing.hpp"
#include "internal/updates/service.hpp"
#include "internal/updates/updates_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::updater {
namespace {

namespace fs = std::filesystem;

// Each test gets its own key, server, data folder and recording installer, while every Install
// call builds a new source, downloader and service on top of them. What one call leaves in the
// data folder or the installer is therefore still visible after the next call in the same test.
class SelfUpdateTest : public ::testing::Test {
 protected:
  // Installs the newest stable release; the error's text, or "installed".
  std::string Install(std::vector<testkit::FakeRelease> releases,
                      std::string mode = "installed",
                      std::vector<std::string> keys = {}) {
    // An empty list stands for the fixture's own key. A list of blank entries such as {"", ""} is
    // not empty, so it passes through unchanged and ends as a verifier without any key.
    if (keys.empty()) keys = {key_.PublicKeyLine()};
    server_.SetReleases(std::move(releases));
    Source source(server_.Client(), server_.Config(mode));
    downloader::HttpDownloader http(server_.Client());
    downloader::Manager downloads(http, 1);
    SignatureVerifier verifier = NewSignatureVerifier(keys);
    // The ports hold plain pointers to the locals above, so the service is declared after them and
    // is destroyed first.
    updates::Service service(updates::Service::Ports{
        .source = &source,
        .downloader = &downloads,
        .installer = &installer_,
        .signature_verifier = &verifier,
        .mutation_gate = &gate_,
        .data_root = dir_.path().string(),
        .current_version = "1.0.0",
        .pid = 77,
    });
    base::Status installed = service.Install({}, "stable", {});
    return installed ? "installed" : installed.error().Text();
  }

  // Lists everything below the updates folder, directories included, so an abandoned empty folder
  // counts as a leftover too. The error code turns a folder that was never created into an empty
  // list instead of an exception.
  std::vector<fs::path> Left() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e :
         fs::recursive_directory_iterator(dir_ / "updates", ec)) {
      out.push_back(e.path());
    }
    return out;
  }

  const std::string archive_ =
      testkit::ReleaseArchive("kestrune-1.1.0", "#!/bin/sh\n");
  testkit::TestKey key_;
  testkit::ReleaseServer server_;
  testsupport::TempDir dir_;
  updates::testkit::FakeInstaller installer_;
  mutations::testkit::FakeGate gate_;
};

TEST_F(SelfUpdateTest, HandsOverAVerifiedArchive) {
  ASSERT_EQ(Install({testkit::SignedRelease("v1.1.0", archive_, key_)}),
            "installed");
  // Has to be an ASSERT, because the lines below index the first entry.
  ASSERT_EQ(installer_.applied.size(), 1u);
  const fs::path archive = installer_.applied[0].first;
  EXPECT_EQ(archive.filename(), "Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz");
  EXPECT_EQ(installer_.applied[0].second, 77);
  EXPECT_EQ(fs::file_size(archive), archive_.size());
  EXPECT_TRUE(fs::exists(archive.string() + ".minisig"));
  // The archive sits in a folder of its own, one level below "updates".
  EXPECT_EQ(archive.parent_path().parent_path(), dir_ / "updates");
}

TEST_F(SelfUpdateTest, NothingUncheckedIsHandedOver) {
  testkit::TestKey stranger;
  // Builds a fresh signed release for each case and changes only that one, so no case sees
  // another's damage. The assets are addressed by the order SignedRelease gives them: 0 the
  // archive, 1 the checksum manifest, 2 the signature.
  auto with = [&](auto change) {
    testkit::FakeRelease release =
        testkit::SignedRelease("v1.1.0", archive_, key_);
    change(release);
    return std::vector<testkit::FakeRelease>{release};
  };
  const std::string not_verified =
      "UPDATE_SIGNATURE_INVALID: Could not verify update signature: ";
  struct Case {
    std::string name;
    std::vector<testkit::FakeRelease> releases;
    std::vector<std::string> keys;
    std::string want;
  };
  // The first case flips a bit after the manifest and signature were made, so the archive no
  // longer has its listed checksum and the download error is expected. The other cases leave
  // archive and manifest in agreement and so get as far as the signature check.
  const std::vector<Case> cases = {
      {"tampered archive",
       with([](testkit::FakeRelease& r) { r.assets[0].body[100] ^= 1; }),
       {},
       "UPDATE_DOWNLOAD_FAILED: Could not download the launcher update"},
      {"signature of other bytes",
       with(
           [&](testkit::FakeRelease& r) { r.assets[2].body = key_.Sign("x"); }),
       {},
       not_verified +
           "signature is invalid or tampered: the signature does not match "
           "the file"},
      {"foreign signer",
       with([&](testkit::FakeRelease& r) {
         r.assets[2].body = stranger.Sign(archive_);
       }),
       {},
       not_verified + "publisher does not match trusted list: key id " +
           KeyIdHex(stranger.KeyId())},
      {"no signature",
       with([](testkit::FakeRelease& r) { r.assets.pop_back(); }),
       {},
       not_verified + "file is not signed"},
      {"no trusted key",
       with([](testkit::FakeRelease&) {}),
       {"", ""},
       not_verified + "no trusted Windows publisher is configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Install(c.releases, "installed", c.keys), c.want);
    // Checked after each case, since the data folder is shared and a leftover would otherwise be
    // blamed on a later case.
    EXPECT_TRUE(Left().empty());
  }
  EXPECT_TRUE(installer_.applied.empty());
}

TEST_F(SelfUpdateTest, APortableCopyIsNotReplaced) {
  EXPECT_EQ(
      Install({testkit::SignedRelease("v1.1.0", archive_, key_)}, "portable"),
      "UPDATE_UNSUPPORTED_INSTALLATION: Automatic replacement is "
      "unavailable for portable installations. Download the new "
      "portable package and replace the current version manually.");
  EXPECT_TRUE(Left().empty());
  // Checked, never downloaded.
  for (const auto& request : server_.Server().Requests()) {
    // The suffix matches a direct download as well as a redirected one, because both paths end in
    // the asset's name. The release list may still be requested.
    EXPECT_THAT(request.path, ::testing::Not(::testing::EndsWith(".tar.gz")));
  }
}

}  // namespace
}  // namespace kestrune::platform::updater
