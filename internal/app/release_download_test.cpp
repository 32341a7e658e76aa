// One catalog release into the library through the real download manager:
// what lands, what is reused, and what a failed or cancelled transfer
// leaves (nothing).
#include <thread>

#include "internal/app/mod_downloads_testing.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testkit::Release;
using Serving = testkit::fake::Serving;

// The base class brings the catalog, the fake mod server and the recorded events; a test adds its
// mods first and calls Start before it asks for a release.
class ReleaseDownloadTest : public testkit::ModDownloadsTest {};

// Takes one release through its states in order: absent, present, recorded without its file. The
// transfer counts run on from step to step, so the steps can't be reordered.
TEST_F(ReleaseDownloadTest, DownloadsOnceAndReusesTheLibrary) {
  AddMod(10, "a", {Release("1001", "a", "1.0.0")});
  Start();
  auto first = Catalog().DownloadRelease(ctx_, "10", "1001");
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->file_path, Library() + "/10/1001/a-1.0.0.zip");
  EXPECT_EQ(first->downloaded_version, "1.0.0");
  EXPECT_EQ(first->game_versions,
            std::optional(std::vector<std::string>{"1.21.0"}));
  EXPECT_GT(first->file_size, 0);
  // The listing is compared whole, so a temporary file left beside the archive would fail here
  // too.
  EXPECT_EQ(Files(Library()),
            (std::vector<std::string>{"10/1001/a-1.0.0.zip",
                                      "10/1001/metadata.json"}));
  EXPECT_EQ(Phases(),
            (std::vector<std::string>{"preparing Preparing download"}));

  // In the library: no catalog call, no transfer, no event.
  events_.Clear();
  // The first download has made its own requests, so the count is taken now and compared, not
  // expected to be zero.
  const int details = moddb_.DetailRequests();
  ASSERT_TRUE(Catalog().DownloadRelease(ctx_, "10", "1001"));
  EXPECT_EQ(moddb_.DetailRequests(), details);
  EXPECT_EQ(moddb_.Transfers("1001"), 1);
  EXPECT_TRUE(events_.Events().empty());

  // A record whose file went is downloaded anew.
  fs::remove(first->file_path);
  ASSERT_TRUE(Catalog().DownloadRelease(ctx_, "10", "1001"));
  EXPECT_EQ(moddb_.Transfers("1001"), 2);
  EXPECT_TRUE(fs::is_regular_file(first->file_path));

  // Mod 10 exists but never had a release 999, so this is the missing release and not a missing
  // mod.
  auto gone = Catalog().DownloadRelease(ctx_, "10", "999");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(),
            "MOD_VERSION_NOT_FOUND: The exact mod release is no longer "
            "available");
}

TEST_F(ReleaseDownloadTest, FailedTransfersLeaveNothing) {
  struct Case {
    Serving serving;
    std::string name;
  };
  const Case cases[] = {{Serving::kCut, "cut"},
                        {Serving::kAnnouncedTooLarge, "announced"},
                        {Serving::kStreamedTooLarge, "streamed"}};
  // Mod numbers run 20, 21, 22 and a release is its mod's number times 100, so the second case is
  // mod 21 with release 2100.
  int64_t number = 20;
  for (const Case& c : cases) {
    AddMod(number, c.name,
           {Release(std::to_string(number * 100), c.name, "1.0.0", {},
                    c.serving)});
    ++number;
  }
  Start();
  // Starts over so that each case meets the mod that was added for it above.
  number = 20;
  for (const Case& c : cases) {
    const std::string mod = std::to_string(number);
    auto got =
        Catalog().DownloadRelease(ctx_, mod, std::to_string(number * 100));
    // Already moved on to the next case here, so the checks below use the saved mod text.
    ++number;
    ASSERT_FALSE(got) << c.name;
    const errs::AppError* app = errs::Find(got.error());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->Text(), "DOWNLOAD_FAILED: Could not download the mod")
        << c.name;
    EXPECT_TRUE(app->retryable);
    EXPECT_EQ(Files(Library() + "/" + mod), std::vector<std::string>{})
        << c.name;
  }
}

// With no announced length the total is reported as zero or less and the progress stays at 0
// instead of being made up.
TEST_F(ReleaseDownloadTest, WithoutALengthProgressIsUnknown) {
  AddMod(30, "a", {Release("3001", "a", "1.0.0", {}, Serving::kNoLength)});
  Start();
  ASSERT_TRUE(Catalog().DownloadRelease(ctx_, "30", "3001"));
  int downloading = 0;
  for (const events::RecordedEvent& e : events_.Events()) {
    if (e.payload["phase"] != "downloading") continue;
    ++downloading;
    EXPECT_LE(e.payload["totalBytes"].get<int64_t>(), 0);
    EXPECT_EQ(e.payload["progress"].get<double>(), 0);
  }
  // Without this the loop could pass by having seen no downloading event.
  EXPECT_GT(downloading, 0);
}

TEST_F(ReleaseDownloadTest, CancelDuringTheTransferLeavesNoPartialFile) {
  AddMod(40, "a", {Release("4001", "a", "1.0.0", {}, Serving::kHeld)});
  Start();
  // DownloadRelease blocks the test's thread, so the cancel comes from a second one. It waits for
  // the transfer and then for the event, since the task id is only known from the event's payload.
  std::jthread cancel([&] {
    EXPECT_TRUE(moddb_.WaitForTransfers(1));
    ASSERT_TRUE(events_.WaitFor(
        [](const auto& e) { return e.payload["phase"] == "preparing"; }));
    EXPECT_TRUE(Catalog().CancelModTask(
        events_.Events().front().payload["taskId"].get<std::string>()));
  });
  auto got = Catalog().DownloadRelease(ctx_, "40", "4001");
  // Joined before the checks, so that the expectations in the thread have run.
  cancel.join();
  ASSERT_FALSE(got);
  const errs::AppError* app = errs::Find(got.error());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Text(), "DOWNLOAD_FAILED: Download cancelled");
  EXPECT_TRUE(app->retryable);
  EXPECT_EQ(Files(Library()), std::vector<std::string>{});
  EXPECT_FALSE(tasks_.IsDownloading("40", "4001"));
}

}  // namespace
}  // namespace kestrune::app
