/*
 * Drives updates::Service with fakes for the source, downloader, installer, verifier and gate, and
 * with a real temporary data folder, so that session folders can be looked for on disk. The
 * fixture describes a release that installs without error; many tests spoil one part and then
 * check the error, what the fakes recorded and whether a session is left. An empty record shows
 * that a step was not reached, so the order of the steps is tested too: session, check, download,
 * signature, installer.
 */
#include "internal/updates/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "internal/errs/errs.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/updates/updates_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::updates {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kAsset[] = "Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz";
constexpr char kArchiveUrl[] = "https://example.test/archive";
constexpr char kSignatureUrl[] = "https://example.test/archive.minisig";
// Has the 64 characters that Install asks of a digest. The release and the fake archive share it,
// so the checksum matches until a test changes one side.
const std::string kDigest(64, 'a');

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    source_.update = Update{
        .installed_version = "1.0.0",
        .version = "1.1.0",
        .available = true,
        .asset_name = kAsset,
        .asset_size = 7,
        .download_url = kArchiveUrl,
        .sha256 = kDigest,
        .signature_url = kSignatureUrl,
        .installation_mode = std::string(kModeInstalled),
    };
    // Each entry holds a body and its digest. The signature's digest stays empty, as its request
    // carries no expected checksum.
    downloader_.files[kArchiveUrl] = {"archive", kDigest};
    downloader_.files[kSignatureUrl] = {"signature", ""};
  }

  Service MakeService(bool package_managed = false) {
    // A Service holds a mutex and a once_flag and cannot be copied or moved. Returning the fresh
    // object directly builds it in the caller's place; a named local would not compile.
    return Service(Service::Ports{
        .source = &source_,
        .downloader = &downloader_,
        .installer = &installer_,
        .signature_verifier = &verifier_,
        .mutation_gate = &gate_,
        .data_root = dir_.path().string(),
        .current_version = "v1.0.0",
        .package_managed = package_managed,
        .pid = 4242,
    });
  }

  // The session folders left under "updates".
  std::vector<fs::path> Sessions() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With an error code, a missing updates folder gives an empty range instead of an exception,
    // so the list is simply empty.
    for (const auto& e : fs::directory_iterator(dir_ / kUpdatesFolder, ec)) {
      out.push_back(e.path());
    }
    return out;
  }

  testsupport::TempDir dir_;
  // A service keeps plain pointers to these fakes. As fixture members they outlive the services
  // made inside the test bodies.
  testkit::FakeSource source_;
  testkit::FakeDownloader downloader_;
  testkit::FakeInstaller installer_;
  testkit::FakeVerifier verifier_;
  mutations::testkit::FakeGate gate_;
};

// Gives an empty text for a success, so comparing with an expected code also fails when an
// installation unexpectedly goes through.
std::string Code(const base::Status& status) {
  return status ? std::string() : errs::CodeOf(status.error());
}

TEST(NormalizeUpdateChannelTest, AcceptsTheTwoChannels) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // The inputs cover the default for an empty text, the trimming of blanks and the lowering of
  // capitals.
  for (const Case& c :
       {Case{"", "stable"}, Case{"stable", "stable"},
        Case{"  Prerelease ", "prerelease"}, Case{"STABLE", "stable"}}) {
    base::Result<std::string> got = NormalizeUpdateChannel(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  base::Result<std::string> bad = NormalizeUpdateChannel("beta");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "VALIDATION_ERROR: Update channel must be stable or prerelease");
}

TEST_F(ServiceTest, CheckPassesTheRunningVersionAndChannel) {
  Service service = MakeService();
  // The leading blank and the capital show that the source receives the normalised channel, while
  // the version reaches it with its v.
  base::Result<Update> update = service.Check({}, " Prerelease");
  ASSERT_TRUE(update) << update.error().Text();
  EXPECT_EQ(update->version, "1.1.0");
  EXPECT_THAT(source_.calls, ElementsAre("v1.0.0|prerelease"));
  EXPECT_EQ(service.CurrentVersion(), "v1.0.0");
}

TEST_F(ServiceTest, CheckTurnsASourceFailureIntoUnavailable) {
  source_.error = base::Error("GitHub Releases returned HTTP 500");
  base::Result<Update> update = MakeService().Check({}, "stable");
  ASSERT_FALSE(update);
  const errs::AppError* app = errs::Find(update.error());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->code, "UPDATE_UNAVAILABLE");
  EXPECT_EQ(app->message, "Could not check for launcher updates");
  EXPECT_TRUE(app->retryable);
  // The source's own text is kept as the cause and stays out of the message.
  EXPECT_EQ(app->cause.Text(), "GitHub Releases returned HTTP 500");
}

TEST_F(ServiceTest, APackageManagedBuildReportsItsOwnVersionAndRefusesInstall) {
  Service service = MakeService(/*package_managed=*/true);
  // This channel would fail validation in a normal build. It passes because a package-managed one
  // answers before reading it.
  base::Result<Update> update = service.Check({}, "no such channel");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->installed_version, "1.0.0");
  EXPECT_EQ(update->version, "1.0.0");
  EXPECT_FALSE(update->available);
  EXPECT_EQ(update->installation_mode, "installed");
  EXPECT_TRUE(source_.calls.empty());

  base::Status installed = service.Install({}, "stable", {});
  EXPECT_EQ(installed.error().Text(),
            "UPDATE_UNSUPPORTED_INSTALLATION: Launcher updates are managed by "
            "the system package manager");
  // The refusal comes before Begin, so there is nothing to end either.
  EXPECT_EQ(gate_.Begun(), 0);
}

TEST_F(ServiceTest, InstallReportsThePhasesInOrderAndKeepsTheSession) {
  // The first report has no known total, so its share is 0; the second gives 4 / 8 = 0.5.
  downloader_.reports = {{.downloaded_bytes = 3, .total_bytes = -1},
                         {.downloaded_bytes = 4, .total_bytes = 8}};
  std::vector<Progress> seen;
  // The callback runs on two threads but needs no lock: the first "downloading" report is sent
  // before the transfer starts, and the worker is joined before "signature" is sent.
  base::Status installed = MakeService().Install(
      {}, "stable", [&](const Progress& p) { seen.push_back(p); });
  ASSERT_TRUE(installed) << installed.error().Text();

  std::vector<std::string> phases;
  for (const Progress& p : seen) phases.push_back(p.phase);
  // Index 1 is the report sent before the transfer, indexes 2 and 3 are the two from the
  // downloader, and index 4 opens the signature phase. The signature's own transfer adds none.
  EXPECT_THAT(phases, ElementsAre("checking", "downloading", "downloading",
                                  "downloading", "signature", "installing",
                                  "restarting"));
  EXPECT_EQ(seen[2].downloaded_bytes, 3);
  EXPECT_EQ(seen[2].progress, 0);  // no stated size
  EXPECT_EQ(seen[3].progress, 0.5);
  EXPECT_EQ(seen[4].progress, 1);
  EXPECT_EQ(
      ToJson(seen[3]).dump(),
      R"({"downloadedBytes":4,"phase":"downloading","progress":0.5,"totalBytes":8})");

  // The archive keeps its digest; the signature is small and lies beside it.
  ASSERT_EQ(downloader_.requests.size(), 2u);
  EXPECT_EQ(downloader_.requests[0].expected_checksum, kDigest);
  EXPECT_FALSE(downloader_.requests[0].resume);
  EXPECT_EQ(downloader_.requests[1].url, kSignatureUrl);
  EXPECT_EQ(downloader_.requests[1].max_bytes, kMaxSignatureBytes);
  EXPECT_EQ(downloader_.requests[1].destination_path,
            downloader_.requests[0].destination_path + ".minisig");

  const std::vector<fs::path> sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const fs::path archive = sessions[0] / kAsset;
  EXPECT_TRUE(fs::exists(archive));
  // The mask drops special bits such as set-group-ID, which a folder may inherit, and leaves the
  // plain mode to compare with 0700.
  EXPECT_EQ(fs::status(sessions[0]).permissions() & fs::perms::all,
            fs::perms::owner_all);
  // One path runs through the steps: the archive's destination is what the verifier and then the
  // installer receive.
  EXPECT_THAT(verifier_.paths, ElementsAre(archive.string()));
  ASSERT_EQ(installer_.applied.size(), 1u);
  EXPECT_EQ(installer_.applied[0].first, archive.string());
  EXPECT_EQ(installer_.applied[0].second, 4242);
  EXPECT_EQ(gate_.Begun(), 1);
  EXPECT_EQ(gate_.Ended(), 1);
}

TEST_F(ServiceTest, RefusalsBeforeTheDownloadLeaveNoSession) {
  struct Case {
    std::string name;
    std::function<void(Update&)> change;
    std::string want;
  };
  // Each case spoils one field of an otherwise good release, so the error can be traced to a
  // single check in InstallInSession.
  const std::vector<Case> cases = {
      {"nothing new", [](Update& u) { u.available = false; },
       "UPDATE_UNAVAILABLE: No launcher update is available"},
      {"folder in the name", [](Update& u) { u.asset_name = "../kestrune"; },
       "UPDATE_FAILED: The release contains an unsafe update filename"},
      {"empty name", [](Update& u) { u.asset_name.clear(); },
       "UPDATE_FAILED: The release contains an unsafe update filename"},
      {"short digest", [](Update& u) { u.sha256 = "abc"; },
       "UPDATE_FAILED: The release checksum is invalid"},
      {"portable", [](Update& u) { u.installation_mode = "portable"; },
       "UPDATE_UNSUPPORTED_INSTALLATION: Automatic replacement is unavailable "
       "for portable installations. Download the new portable package and "
       "replace the current version manually."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update original = source_.update;
    c.change(source_.update);
    base::Status installed = MakeService().Install({}, "stable", {});
    // Restored before the assertions, so the next case starts again from the good release.
    source_.update = original;
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().Text(), c.want);
    // The session folder is made before the release is checked, so an empty list shows that it was
    // removed again, not that it was never there.
    EXPECT_TRUE(Sessions().empty());
    EXPECT_TRUE(downloader_.requests.empty());
  }
  // Whatever the reason for the refusal, each Begin must have met its End; otherwise the gate
  // would stay taken.
  EXPECT_EQ(gate_.Begun(), gate_.Ended());
}

TEST_F(ServiceTest, AFailedDownloadLeavesNoSession) {
  // The release still promises the digest of 'a' characters, so the fake archive no longer matches
  // it.
  downloader_.files[kArchiveUrl].sha256 = std::string(64, 'b');  // tampered
  base::Status installed = MakeService().Install({}, "stable", {});
  ASSERT_FALSE(installed);
  const errs::AppError* app = errs::Find(installed.error());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Text(),
            "UPDATE_DOWNLOAD_FAILED: Could not download the launcher update");
  EXPECT_TRUE(app->retryable);
  EXPECT_EQ(app->cause.Text(), "checksum mismatch");
  EXPECT_TRUE(Sessions().empty());
  // Neither the verifier nor the installer may see an archive that failed its checksum.
  EXPECT_TRUE(verifier_.paths.empty());
  EXPECT_TRUE(installer_.applied.empty());
}

TEST_F(ServiceTest, AnOversizedSignatureIsADownloadFailure) {
  // One byte over the limit: 4096 + 1 = 4097. The archive itself is fine, so the failure comes
  // from the second request, and it still removes the session with the archive in it.
  downloader_.files[kSignatureUrl].body =
      std::string(kMaxSignatureBytes + 1, 'x');
  base::Status installed = MakeService().Install({}, "stable", {});
  EXPECT_EQ(Code(installed), "UPDATE_DOWNLOAD_FAILED");
  EXPECT_TRUE(Sessions().empty());
}

TEST_F(ServiceTest, ARefusedSignatureRemovesArchiveAndSession) {
  verifier_.error =
      base::Error("signature is invalid or tampered: bad global signature");
  base::Status installed = MakeService().Install({}, "stable", {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Text(),
            "UPDATE_SIGNATURE_INVALID: Could not verify update signature: "
            "signature is invalid or tampered: bad global signature");
  // Differs from a failed download, which is marked retryable.
  EXPECT_FALSE(errs::Find(installed.error())->retryable);
  // The recorded path shows that the verifier was asked once, and it lets the test look for the
  // archive where it had been.
  ASSERT_EQ(verifier_.paths.size(), 1u);
  EXPECT_FALSE(fs::exists(verifier_.paths[0]));
  EXPECT_TRUE(Sessions().empty());
  EXPECT_TRUE(installer_.applied.empty());
}

TEST_F(ServiceTest, AReleaseWithoutSignatureReachesTheVerifierUnsigned) {
  source_.update.signature_url.clear();
  // The fake verifier accepts what it is given unless an error is set, so this succeeds. What
  // counts here is that the service leaves the verdict to the verifier instead of refusing by
  // itself.
  ASSERT_TRUE(MakeService().Install({}, "stable", {}));
  ASSERT_EQ(downloader_.requests.size(), 1u);
  ASSERT_EQ(verifier_.paths.size(), 1u);
  EXPECT_FALSE(fs::exists(verifier_.paths[0] + ".minisig"));
}

TEST_F(ServiceTest, AFailedHandOverCleansUp) {
  // By this point the archive is downloaded and verified, so the cleanup has files to remove and
  // not just an empty folder.
  installer_.error = base::Error("start Linux update helper: fork: no memory");
  base::Status installed = MakeService().Install({}, "stable", {});
  EXPECT_EQ(installed.error().Text(),
            "UPDATE_INSTALLER_START_FAILED: Could not start the installer: "
            "start Linux update helper: fork: no memory");
  EXPECT_TRUE(Sessions().empty());
}

TEST_F(ServiceTest, ASourceFailureDuringInstallCleansUp) {
  source_.error = base::Error("decode GitHub Releases response: bad");
  // Install passes on the error from Check as it is, with the same code that a plain check would
  // give.
  EXPECT_EQ(Code(MakeService().Install({}, "stable", {})),
            "UPDATE_UNAVAILABLE");
  EXPECT_TRUE(Sessions().empty());
  // The source error is still set, yet the channel is what gets reported: it is validated before
  // the source is asked.
  EXPECT_EQ(Code(MakeService().Install({}, "nightly", {})), "VALIDATION_ERROR");
  EXPECT_TRUE(Sessions().empty());
}

TEST_F(ServiceTest, TheGateRefusalComesBackUnchanged) {
  gate_.refuse = true;
  base::Status installed = MakeService().Install({}, "stable", {});
  EXPECT_EQ(installed.error().Text(), "DATA_FOLDER_BUSY: moving");
  // The gate comes first, so a refusal stops the installation before the release is looked up.
  EXPECT_TRUE(source_.calls.empty());
  // A refused Begin must not be paired with an End, which would release something that was never
  // taken.
  EXPECT_EQ(gate_.Ended(), 0);
}

TEST_F(ServiceTest, ASecondInstallWhileOneRunsIsRefused) {
  // Holds the first installation inside its download, where the flag is set and the gate is taken.
  downloader_.hold = true;
  Service service = MakeService();
  std::future<base::Status> first = std::async(
      std::launch::async, [&] { return service.Install({}, "stable", {}); });
  // Needed before the second call: without the wait, the second could take the flag first and the
  // test would depend on timing.
  downloader_.AwaitStarted();
  // The fake gate admits this call too, so it is the installing_ flag that refuses it.
  base::Status second = service.Install({}, "stable", {});
  EXPECT_EQ(second.error().Text(),
            "UPDATE_ALREADY_IN_PROGRESS: A launcher update is already running");
  downloader_.Release();
  base::Status done = first.get();
  EXPECT_TRUE(done) << done.error().Text();
  // The one folder belongs to the first installation; the refused call returned before making its
  // own.
  EXPECT_EQ(Sessions().size(), 1u);
  // The refused call also went through Begin, so it must have called End as well, which makes two
  // of each.
  EXPECT_EQ(gate_.Begun(), 2);
  EXPECT_EQ(gate_.Ended(), 2);
  // Nothing runs now: a third may start.
  EXPECT_TRUE(service.Install({}, "stable", {}));
}

TEST_F(ServiceTest, ASessionFolderThatCannotBeMadeIsAPlainError) {
  fs::create_directories(dir_ / "data");
  // A file now stands where the updates folder should be. mkdir reports EEXIST, stat finds no
  // folder, and the session cannot be made.
  std::ofstream(dir_ / "data" / kUpdatesFolder) << "a file";
  // Built by hand because its data root is the "data" sub-folder, not the fixture's own folder.
  Service service(Service::Ports{
      .source = &source_,
      .downloader = &downloader_,
      .installer = &installer_,
      .signature_verifier = &verifier_,
      .mutation_gate = &gate_,
      .data_root = (dir_ / "data").string(),
      .current_version = "1.0.0",
  });
  base::Status installed = service.Install({}, "stable", {});
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error().Text(),
              HasSubstr("create update session directory: "));
  // The error is wrapped text without an application code, so the lookup for one finds nothing.
  EXPECT_EQ(errs::Find(installed.error()), nullptr);
  // The session is made before the release is checked, so the source was not reached.
  EXPECT_TRUE(source_.calls.empty());
}

TEST_F(ServiceTest, PurgeRemovesEveryLeftover) {
  // The nested folder matters: the cleanup after a failed installation leaves a sub-folder that is
  // not empty, while the purge has to remove the whole tree.
  fs::create_directories(dir_ / kUpdatesFolder / "123" / "inner");
  std::ofstream(dir_ / kUpdatesFolder / "123" / "inner" / "f") << "x";
  ASSERT_TRUE(PurgeStaleUpdateSessions(dir_.path().string()));
  EXPECT_FALSE(fs::exists(dir_ / kUpdatesFolder));
  EXPECT_TRUE(PurgeStaleUpdateSessions(dir_.path().string()));  // missing
}

}  // namespace
}  // namespace kestrune::updates
